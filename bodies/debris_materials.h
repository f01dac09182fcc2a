// The ten debris materials: how a piece falls, bounces and lives (the simulation's fields) and how
// it is drawn (shape, stretch, glow). One row per material, in the order of the "Material" options
// after "None" and "Auto".
#ifndef ZUB_BODIES_DEBRIS_MATERIALS_H
#define ZUB_BODIES_DEBRIS_MATERIALS_H

#include <array>

namespace zub {

// 23 four-byte fields in this order; every field is a float but the shape.
struct DebrisMaterial {
  float mG;         // gravity, uv/s² (from 0 to below 0.5: a light floater; negative rises)
  float mTau;       // drag time constant of a piece of middle size, s
  float mInherit;   // share of the body's velocity a newborn piece takes
  float mPop;       // outward pop speed
  float mSpin;      // spin and tumble strength
  float mFlutA;     // flutter amplitude (drawing)
  float mFlutW;     // flutter angular speed (drawing)
  float mStretch;   // stretch along the travel (drawing)
  float mExpand;    // growth over the life (drawing)
  float mTwinkle;   // twinkle depth (drawing)
  float mAdditive;  // additive share of a puff (drawing)
  float mLife;      // lifetime, s
  float mSizeMin;   // size range, picture heights
  float mSizeMax;
  float mSpawn;    // birth-rate factor
  float mDrip;     // 1 when the material drips from a still body's underside
  float mQuant;    // 1 when pieces snap to a grid of their own size (drawing)
  float mTurb;     // random buffeting
  int mShape;      // the drawing's shape, 0 to 8
  float mSizeBy;   // how a violent move changes the size: positive bigger chunks, negative smaller drops
  float mRest;     // restitution
  float mFric;     // friction
  float mCollide;  // 1 when the material collides at all
};
static_assert(sizeof(DebrisMaterial) == 23 * 4, "23 four-byte fields");

inline constexpr int kDebrisMaterialCount = 10;
inline constexpr int kDigitalMaterialRow = 9;

// clang-format off
inline constexpr std::array<DebrisMaterial, kDebrisMaterialCount> kDebrisMaterials{{
  //  mG    mTau  mInh mPop  mSpin flutA flutW stretch expand twinkle additive life sizeMin sizeMax spawn drip quant turb shape sizeBy rest  fric  collide
  {  0.03f, 0.3f, 2.0f,0.13f,3.5f, 0.f,  0.f,  0.f,    0.f,   0.f,    0.f,     1.8f,0.012f, 0.034f, 1.0f, 0.f, 0.f, 0.f,  0,  0.3f, 0.25f,0.4f, 1.f},  // Fragment
  {  4.9f, 2.5f, 1.2f,0.35f,6.0f, 0.f,  0.f,  0.f,    0.f,   0.f,    0.f,     2.2f,0.012f, 0.03f,  1.0f, 0.f, 0.f, 0.f,  1,  1.0f, 0.45f,0.3f, 1.f},  // Solid
  {  4.9f, 0.09f,1.4f,0.2f, 1.5f, 0.28f,5.f,  0.f,    0.f,   0.f,    0.f,     3.0f,0.016f, 0.032f, 1.0f, 0.f, 0.f, 0.f,  2,  0.5f, 0.1f, 0.6f, 1.f},  // Leaf Paper
  {  4.9f, 1.5f, 1.3f,0.45f,0.f,  0.f,  0.f,  0.12f,  0.f,   0.f,    0.f,     1.4f,0.004f, 0.012f, 2.2f, 1.f, 0.f, 0.f,  3, -1.0f, 0.05f,0.25f,1.f},  // Water
  {  4.9f, 0.9f, 0.9f,0.15f,0.f,  0.f,  0.f,  0.25f,  0.f,   0.f,    0.f,     1.6f,0.008f, 0.022f, 1.0f, 1.f, 0.f, 0.f,  3, -0.5f, 0.f,  0.9f, 1.f},  // Viscous
  { -0.9f, 0.45f,0.8f,0.1f, 0.8f, 0.f,  0.f,  0.f,    2.2f,  0.f,    0.5f,    2.0f,0.02f,  0.045f, 1.2f, 0.f, 0.f, 0.25f,4,  1.0f, 0.f,  0.05f,1.f},  // Gas Fire
  {  0.f,  0.35f,0.7f,0.08f,0.f,  0.f,  0.f,  0.f,    0.f,   1.f,    1.f,     1.0f,0.006f, 0.016f, 1.6f, 0.f, 0.f, 0.05f,5,  0.f,  0.f,  0.f,  0.f},  // Light
  {  2.2f, 0.7f, 1.6f,0.3f, 0.f,  0.f,  0.f,  0.35f,  0.f,   0.3f,   1.f,     0.9f,0.004f, 0.01f,  2.0f, 0.f, 0.f, 0.f,  6, -0.3f, 0.5f, 0.2f, 1.f},  // Sparks
  {  4.9f, 0.22f,1.1f,0.15f,0.f,  0.f,  0.f,  0.05f,  0.f,   0.f,    0.f,     1.6f,0.003f, 0.007f, 3.0f, 0.f, 0.f, 0.02f,7,  0.f,  0.2f, 0.5f, 1.f},  // Sand Dust
  {  3.0f, 0.6f, 1.0f,0.12f,0.f,  0.f,  0.f,  0.f,    0.f,   0.f,    0.f,     1.2f,0.008f, 0.02f,  1.2f, 0.f, 1.f, 0.f,  8,  0.5f, 0.3f, 0.3f, 1.f},  // Digital
}};
// clang-format on

// The material row a "Material" option value selects: -1 for "None" (option 0), `autoRow` for "Auto"
// (option 1), rows 0 to 9 for options 2 to 11; the value is rounded to the nearest option and the
// row clamped into the table.
int DebrisMaterialRow(float materialOption, int autoRow);

}  // namespace zub

#endif
