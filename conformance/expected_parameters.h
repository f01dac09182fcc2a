// The LedgerGrid parameter table as a host must see it, in host index order: shared by the conformance
// check (Linux and Windows) and the host tests.
#ifndef ZUB_CONFORMANCE_EXPECTED_PARAMETERS_H
#define ZUB_CONFORMANCE_EXPECTED_PARAMETERS_H

#include <string>
#include <vector>

#include "shell/ffgl_abi.h"

namespace zub::conformance {

struct ExpectedParameter {
  const char* name;
  const char* displayName;
  ffgl::FFUInt32 type;
  float defaultValue;
  float min;  // standard parameters only
  float max;
  std::vector<std::string> options;
};

inline const std::vector<ExpectedParameter>& ExpectedParameters() {
  static const std::vector<ExpectedParameter> table = {
      {"Cell_W", "Cell W", ffgl::FF_TYPE_STANDARD, 56, 16, 200, {}},
      {"Cell_H", "Cell H", ffgl::FF_TYPE_STANDARD, 18, 6, 60, {}},
      {"Color", "Color", ffgl::FF_TYPE_STANDARD, 0.5f, 0, 1, {}},
      {"Rate", "Rate", ffgl::FF_TYPE_STANDARD, 1, 0, 8, {}},
      {"Contrast", "Contrast", ffgl::FF_TYPE_STANDARD, 0.5f, 0, 1, {}},
      {"Headers", "Headers", ffgl::FF_TYPE_BOOLEAN, 1, 0, 1, {}},
      {"Background", "Background", ffgl::FF_TYPE_STANDARD, 0, 0, 1, {}},
      {"Volume_3D", "Volume 3D", ffgl::FF_TYPE_STANDARD, 0, 0, 1, {}},
      {"Mix", "Mix", ffgl::FF_TYPE_STANDARD, 1, 0, 1, {}},
      {"Motion_Mode", "Motion Mode", ffgl::FF_TYPE_OPTION, 0, 0, 1, {"No Motion", "Motion"}},
      {"Motion", "Motion", ffgl::FF_TYPE_STANDARD, 1, 0, 1, {}},
      {"Motion_Sens", "Motion Sens", ffgl::FF_TYPE_STANDARD, 0.6f, 0, 1, {}},
      {"Motion_Decay", "Motion Decay", ffgl::FF_TYPE_STANDARD, 0.92f, 0, 0.99f, {}},
      {"Studio_3D", "Studio 3D", ffgl::FF_TYPE_STANDARD, 0, 0, 1, {}},
      {"Debris", "Debris", ffgl::FF_TYPE_STANDARD, 0.35f, 0, 1, {}},
      {"Collide", "Collide", ffgl::FF_TYPE_STANDARD, 1, 0, 1, {}},
      {"Ground", "Ground", ffgl::FF_TYPE_STANDARD, 1, 0, 1, {}},
      {"Material",
       "Material",
       ffgl::FF_TYPE_OPTION,
       0,
       0,
       1,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
        "Sand Dust", "Digital"}},
      {"Edge_Smooth", "Edge Smooth", ffgl::FF_TYPE_STANDARD, 0.8f, 0, 1, {}},
      {"Inertia", "Inertia", ffgl::FF_TYPE_STANDARD, 1, 0, 2, {}},
      {"Scope", "Scope", ffgl::FF_TYPE_OPTION, 0, 0, 1, {"Full Frame", "Person"}},
      {"Mask_Source", "Mask Source", ffgl::FF_TYPE_OPTION, 0, 0, 1, {"Alpha (ZubAlpha)", "Luma Key"}},
      {"Luma_Key", "Luma Key", ffgl::FF_TYPE_STANDARD, 0.12f, 0, 1, {}},
      {"Render_Scale", "Render Scale", ffgl::FF_TYPE_OPTION, 0, 0, 1, {"Auto", "Full", "75%", "50%"}},
  };
  return table;
}

}  // namespace zub::conformance

#endif
