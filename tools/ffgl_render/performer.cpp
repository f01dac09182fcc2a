#include "tools/ffgl_render/performer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zub::render {

namespace {

constexpr float kPi = 3.14159265f;

struct Vec {
  float x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, float s) {
  return {a.x * s, a.y * s};
}

// A limb or body part: a capsule from a to b, with its colour and how it is painted.
struct Part {
  Vec a, b;
  float radius = 0;
  float colour[3] = {0, 0, 0};
  enum Paint { Plain, Stripes, Head } paint = Plain;
};

float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A direction `angle` radians from straight down, turned towards `facing` (+1 right, -1 left).
Vec Down(float angle, float facing) {
  return {std::sin(angle) * facing, -std::cos(angle)};
}

struct Pose {
  float x = 0.3f;  // hip centre across the frame, fraction of the width
  float lift = 0;  // hip height above standing, in picture heights (negative: crouch)
  float facing = 1;
  float lean = 0;              // torso lean forward, radians
  float legSwing[2] = {0, 0};  // thigh angles, back leg first
  float kneeBend[2] = {0, 0};
  float armSwing[2] = {0, 0};  // upper arm angles from hanging down
  float elbowBend[2] = {0.2f, 0.2f};
};

// Walking or running gait at phase `phase` (radians) with the given strength.
void Gait(Pose* pose, float phase, float strength) {
  const float s = std::sin(phase);
  pose->legSwing[0] = -0.45f * strength * s;
  pose->legSwing[1] = 0.45f * strength * s;
  pose->kneeBend[0] = 0.7f * strength * std::max(0.0f, std::cos(phase));
  pose->kneeBend[1] = 0.7f * strength * std::max(0.0f, -std::cos(phase));
  pose->armSwing[0] = 0.55f * strength * s;
  pose->armSwing[1] = -0.55f * strength * s;
  pose->elbowBend[0] = pose->elbowBend[1] = 0.3f + 0.5f * strength;
  pose->lift = -0.012f * std::fabs(std::cos(phase)) * strength;
}

Pose PoseAt(double seconds) {
  const float t = static_cast<float>(std::fmod(seconds, kPerformerLoop) + (seconds < 0 ? kPerformerLoop : 0));
  Pose pose;
  if (t < 2.0f) {  // walk right
    pose.x = 0.30f + 0.22f * (t / 2.0f);
    Gait(&pose, 2 * kPi * 1.1f * t, 1.0f);
  } else if (t < 2.8f) {  // crouch, jump with arms up, land
    pose.x = 0.52f;
    const float u = (t - 2.0f) / 0.8f;
    if (u < 0.2f) {
      pose.lift = -0.07f * std::sin(kPi * 0.5f * u / 0.2f);
    } else if (u < 0.85f) {
      const float v = (u - 0.2f) / 0.65f;
      pose.lift = 0.15f * 4 * v * (1 - v) - 0.07f * std::max(0.0f, 1 - v * 6);
      pose.kneeBend[0] = pose.kneeBend[1] = 0.9f * std::sin(kPi * v);
      pose.legSwing[0] = pose.legSwing[1] = 0.5f * std::sin(kPi * v);
    } else {
      pose.lift = -0.06f * std::sin(kPi * (u - 0.85f) / 0.15f);
    }
    const float arms = Smooth(0.05f, 0.35f, u) * (1 - Smooth(0.8f, 1.0f, u));
    pose.armSwing[0] = pose.armSwing[1] = 2.7f * arms;
    pose.elbowBend[0] = pose.elbowBend[1] = 0.2f;
  } else if (t < 3.4f) {  // run right, then stop dead
    const float u = (t - 2.8f) / 0.6f;
    pose.x = 0.52f + 0.24f * u;
    pose.lean = 0.25f;
    Gait(&pose, 2 * kPi * 2.6f * (t - 2.8f), 1.4f);
  } else if (t < 4.4f) {  // stand and wave
    pose.x = 0.76f;
    const float u = t - 3.4f;
    pose.armSwing[1] = 2.6f * Smooth(0.0f, 0.2f, u) * (1 - Smooth(0.8f, 1.0f, u));
    pose.elbowBend[1] = 0.5f + 0.5f * std::sin(2 * kPi * 3.0f * u);
    pose.armSwing[0] = 0.1f;
  } else {  // walk back left
    pose.x = 0.76f - 0.46f * ((t - 4.4f) / 1.6f);
    pose.facing = -1;
    Gait(&pose, 2 * kPi * 1.1f * (t - 4.4f), 1.0f);
  }
  return pose;
}

void SetColour(Part* part, float r, float g, float b, float shade = 1.0f) {
  part->colour[0] = r * shade;
  part->colour[1] = g * shade;
  part->colour[2] = b * shade;
}

// The figure's parts in painting order (back limbs first), in picture heights, y up.
std::vector<Part> Skeleton(const Pose& pose, float aspect) {
  const float ground = 0.06f;
  const float thigh = 0.15f, shin = 0.15f, upperArm = 0.115f, forearm = 0.115f;
  const float f = pose.facing;
  const Vec hip{pose.x * aspect, ground + 0.03f + thigh + shin + pose.lift};
  const Vec neck = hip + Vec{std::sin(pose.lean) * f, std::cos(pose.lean)} * 0.25f;
  const Vec shoulder = neck + Vec{0, -0.029f};
  const Vec head = neck + Vec{std::sin(pose.lean) * f * 0.09f, 0.098f};
  // Legs: when the hip sinks below standing height and the thigh is near vertical, the knees bend so the
  // feet stay on the ground.
  const float crouch = pose.lift < 0 ? std::acos(std::clamp(1 + pose.lift / (thigh + shin), -1.0f, 1.0f)) : 0.0f;

  std::vector<Part> parts;
  auto limb = [&](Vec from, float angle, float length, float radius) {
    Part part;
    part.a = from;
    part.b = from + Down(angle, f) * length;
    part.radius = radius;
    return part;
  };
  for (int side = 0; side < 2; ++side) {
    const float shade = side == 0 ? 0.7f : 1.0f;
    const Vec hipSide = hip + Vec{(side == 0 ? -0.014f : 0.014f) * f, 0};
    const float thighAngle = pose.legSwing[side] + crouch;
    Part upper = limb(hipSide, thighAngle, thigh, 0.039f);
    Part lower = limb(upper.b, thighAngle - pose.kneeBend[side] - 2 * crouch, shin, 0.033f);
    Part foot;
    foot.a = lower.b;
    foot.b = lower.b + Vec{0.052f * f, -0.006f};
    foot.radius = 0.025f;
    SetColour(&upper, 0.16f, 0.19f, 0.30f, shade);
    SetColour(&lower, 0.16f, 0.19f, 0.30f, shade);
    SetColour(&foot, 0.93f, 0.93f, 0.90f, shade);
    Part arm = limb(shoulder, pose.armSwing[side], upperArm, 0.030f);
    Part hand = limb(arm.b, pose.armSwing[side] + pose.elbowBend[side], forearm, 0.025f);
    SetColour(&arm, 0.85f, 0.30f, 0.18f, shade);
    arm.paint = Part::Stripes;
    SetColour(&hand, 0.90f, 0.68f, 0.54f, shade);
    if (side == 0) {
      parts.insert(parts.end(), {arm, hand, upper, lower, foot});
    } else {
      Part torso;
      torso.a = hip + Vec{0, 0.02f};
      torso.b = shoulder + Vec{0, -0.015f};
      torso.radius = 0.067f;
      SetColour(&torso, 0.85f, 0.30f, 0.18f);
      torso.paint = Part::Stripes;
      Part skull;
      skull.a = skull.b = head;
      skull.radius = 0.064f;
      SetColour(&skull, 0.90f, 0.68f, 0.54f);
      skull.paint = Part::Head;
      parts.insert(parts.end(), {upper, lower, foot, torso, skull, arm, hand});
    }
  }
  return parts;
}

}  // namespace

void DrawPerformer(double seconds, int width, int height, host::GLImage* out) {
  out->width = width;
  out->height = height;
  out->rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const std::vector<Part> parts = Skeleton(PoseAt(seconds), aspect);
  const float pixel = 1.0f / static_cast<float>(height);
  // Only the figure's bounding box is painted; the rest stays transparent.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const Part& part : parts) {
    minX = std::min({minX, part.a.x - part.radius, part.b.x - part.radius});
    maxX = std::max({maxX, part.a.x + part.radius, part.b.x + part.radius});
    minY = std::min({minY, part.a.y - part.radius, part.b.y - part.radius});
    maxY = std::max({maxY, part.a.y + part.radius, part.b.y + part.radius});
  }
  const int x0 = std::clamp(static_cast<int>(std::floor(minX * height)) - 2, 0, width);
  const int x1 = std::clamp(static_cast<int>(std::ceil(maxX * height)) + 2, 0, width);
  const int y0 = std::clamp(static_cast<int>(std::floor(minY * height)) - 2, 0, height);
  const int y1 = std::clamp(static_cast<int>(std::ceil(maxY * height)) + 2, 0, height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Vec p{(x + 0.5f) * pixel, (y + 0.5f) * pixel};
      float colour[3] = {0, 0, 0};
      float alpha = 0;
      for (const Part& part : parts) {
        const Vec ab = part.b - part.a;
        const Vec ap = p - part.a;
        const float length2 = ab.x * ab.x + ab.y * ab.y;
        const float h = length2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / length2, 0.0f, 1.0f) : 0.0f;
        const Vec d = ap - ab * h;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y);
        const float cover = std::clamp(0.5f - (distance - part.radius) / pixel, 0.0f, 1.0f);
        if (cover <= 0) continue;
        // Rounded shading across the capsule, light from the upper left.
        const float across = std::min(distance / part.radius, 1.0f);
        float light = 1.0f - 0.35f * across * across + 0.12f * (d.y - d.x) / part.radius;
        float rgb[3] = {part.colour[0], part.colour[1], part.colour[2]};
        if (part.paint == Part::Stripes && std::fmod(p.y * 28.0f + 100.0f, 1.0f) < 0.38f) {
          rgb[0] = rgb[1] = rgb[2] = 0.95f * (part.colour[0] / 0.85f);
        }
        if (part.paint == Part::Head && d.y > 0.012f) {
          rgb[0] = 0.20f;
          rgb[1] = 0.12f;
          rgb[2] = 0.08f;
        }
        light = std::clamp(light, 0.3f, 1.1f);
        for (int c = 0; c < 3; ++c) colour[c] = std::min(rgb[c] * light, 1.0f) * cover + colour[c] * (1 - cover);
        alpha = cover + alpha * (1 - cover);
      }
      if (alpha <= 0) continue;
      std::uint8_t* o = &out->rgba[(static_cast<size_t>(y) * width + x) * 4];
      o[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f));
      for (int c = 0; c < 3; ++c) {
        o[c] = std::min(static_cast<std::uint8_t>(std::lround(colour[c] * 255.0f)), o[3]);
      }
    }
  }
}

host::GLImage TestCard(int width, int height) {
  host::GLImage card;
  card.width = width;
  card.height = height;
  card.rgba.resize(static_cast<size_t>(width) * height * 4);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / width;
      const float v = (y + 0.5f) / height;
      // Backdrop: hue sweep left to right, alpha from 0.6 at the bottom to 0 at the top.
      const float r = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.00f));
      const float g = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.33f));
      const float b = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.67f));
      const float a = 0.6f * (1.0f - v);
      // Figure: disc a little left of the middle, radius 0.35 of the height, 3-pixel soft edge.
      const float dx = (u - 0.45f) * aspect;
      const float dy = v - 0.5f;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const float edge = 1.5f / height;
      const float cover = 1.0f - Smooth(0.35f - edge, 0.35f + edge, distance);
      const float stripe = 0.5f + 0.5f * std::sin(40.0f * (dx + 0.5f * dy));
      const float ring = Smooth(0.25f, 0.28f, distance) * (1.0f - Smooth(0.30f, 0.33f, distance));
      const float fr = (0.95f * stripe + 0.2f * (1 - stripe)) * (1 - 0.6f * ring);
      const float fg = (0.75f * (1 - v) + 0.2f) * (1 - 0.6f * ring);
      const float fb = (0.25f + 0.6f * v) * (1 - 0.6f * ring);
      // Figure over backdrop in straight colour, then premultiplied.
      const float outA = cover + a * (1 - cover);
      const float premultiplied[3] = {fr * cover + r * a * (1 - cover), fg * cover + g * a * (1 - cover),
                                      fb * cover + b * a * (1 - cover)};
      std::uint8_t* out = &card.rgba[(static_cast<size_t>(y) * width + x) * 4];
      out[3] = static_cast<std::uint8_t>(std::lround(std::clamp(outA, 0.0f, 1.0f) * 255.0f));
      for (int c = 0; c < 3; ++c) {
        const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(premultiplied[c], 0.0f, 1.0f) * 255.0f));
        out[c] = std::min(byte, out[3]);
      }
    }
  }
  return card;
}

}  // namespace zub::render
