// The panel's values as a host shows them: an option's label, on or off, and a number with the decimals
// that tell a hundredth of its range apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ffgl_render/parameter_table.h"

namespace {

zub::host::ParameterInfo Number(float min, float max) {
  zub::host::ParameterInfo p;
  p.type = ffgl::FF_TYPE_STANDARD;
  p.min = min;
  p.max = max;
  return p;
}

TEST(PanelValues, NumbersHaveTheDecimalsTheirRangeNeeds) {
  struct Case {
    float min, max, value;
    const char* shown;
  };
  // A hundredth of the range: 0.01 (2 decimals), 0.1 (1), 2.48 (0), 0.0005 (4), 10 (0), none (2).
  const std::vector<Case> cases = {{0, 1, 0.25f, "0.25"},           {0, 10, 2.5f, "2.5"},      {8, 256, 56, "56"},
                                   {0, 0.05f, 0.0125f, "0.0125"},   {0, 1000, 999.6f, "1000"}, {-1, 1, -0.5f, "-0.50"},
                                   {0.9f, 0.999f, 0.92f, "0.9200"}, {3, 3, 3, "3.00"}};
  for (const Case& c : cases) {
    EXPECT_EQ(zub::render::ShownValue(Number(c.min, c.max), c.value), c.shown) << c.min << ".." << c.max;
  }
}

TEST(PanelValues, OptionsShowTheirLabelAndSwitchesOnOrOff) {
  zub::host::ParameterInfo option;
  option.type = ffgl::FF_TYPE_OPTION;
  option.optionLabels = {"Full Frame", "Person"};
  option.optionValues = {0, 1};
  EXPECT_EQ(zub::render::ShownValue(option, 1), "Person");
  EXPECT_EQ(zub::render::ShownValue(option, 0), "Full Frame");
  zub::host::ParameterInfo toggle;
  toggle.type = ffgl::FF_TYPE_BOOLEAN;
  EXPECT_EQ(zub::render::ShownValue(toggle, 1), "on");
  EXPECT_EQ(zub::render::ShownValue(toggle, 0), "off");
}

}  // namespace
