#include "frame/framework_parameter_reader.h"

#include <iterator>

namespace zub {
namespace {

struct Row {
  const char* name;
  float FrameworkParameters::*value;
};

constexpr Row kRows[] = {
    {"Motion_Mode", &FrameworkParameters::motionMode},
    {"Motion", &FrameworkParameters::motion},
    {"Motion_Sens", &FrameworkParameters::motionSensField},
    {"Motion_Sens", &FrameworkParameters::motionSensReveal},
    {"Motion_Decay", &FrameworkParameters::motionDecayField},
    {"Motion_Decay", &FrameworkParameters::motionDecayReveal},
    {"Debris", &FrameworkParameters::debris},
    {"Collide", &FrameworkParameters::collide},
    {"Ground", &FrameworkParameters::ground},
    {"Material", &FrameworkParameters::material},
    {"Edge_Smooth", &FrameworkParameters::edgeSmooth},
    {"Inertia", &FrameworkParameters::inertia},
    {"Scope", &FrameworkParameters::scope},
    {"Mask_Source", &FrameworkParameters::maskSource},
    {"Luma_Key", &FrameworkParameters::lumaKey},
    {"Render_Scale", &FrameworkParameters::renderScale},
    {"Delay", &FrameworkParameters::delay},
    {"Mix", &FrameworkParameters::mix},
};

}  // namespace

void FrameworkParameterReader::Locate(const ParameterSet& parameters) {
  indices_.clear();
  for (const Row& row : kRows) indices_.push_back(parameters.Find(row.name));
}

FrameworkParameters FrameworkParameterReader::Read(const ParameterSet& parameters) const {
  FrameworkParameters values;
  for (std::size_t i = 0; i < indices_.size() && i < std::size(kRows); ++i) {
    if (indices_[i]) values.*kRows[i].value = parameters.Value(*indices_[i]);
  }
  return values;
}

}  // namespace zub
