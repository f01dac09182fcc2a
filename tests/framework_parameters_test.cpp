// How the framework lays out its parameters around an effect's own, and how values are stored.
#include "pipeline/framework_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/fx_base.h"

namespace {

using zub::ParamKind;

// An effect of the framework with a configurable constructor, as effects are written.
class TestEffect : public zub::FXBase {
 public:
  // The effect's own ranges go in before Setup is called, because the order is part of what is
  // tested: the expected lists below begin with these names. Adding them after Setup would also
  // hide an own Motion_Sens from it when it decides on the motion group.
  TestEffect(std::vector<std::string> ownRanges, bool hasStudio3D, int scopeDefault) {
    for (const std::string& name : ownRanges) Parameters().AddRange(name, 0.5f, 0.f, 1.f);
    Setup("void main() { fragColor = srcPM( i_uv ); }\n", hasStudio3D, 3, scopeDefault);
  }
  using zub::EffectPlugin::FragmentCode;
};

// Reads the names by index, so comparing the result with a list checks order and count as well as
// presence.
std::vector<std::string> Names(const zub::ParameterSet& parameters) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < parameters.Count(); ++i) names.push_back(parameters.Info(i).name);
  return names;
}

TEST(FrameworkParameters, OrderFollowsTheEffectsOwnParametersAndFeatures) {
  struct Case {
    std::vector<std::string> own;
    bool hasStudio3D;
    std::vector<std::string> expected;
    const char* motionRevealDefine;
  };
  // These ten close the list in each case, whatever the effect declares and whether or not it has
  // the 3D feature.
  const std::vector<std::string> tail = {"Debris",  "Collide", "Ground",      "Material", "Edge_Smooth",
                                         "Inertia", "Scope",   "Mask_Source", "Luma_Key", "Render_Scale"};
  // The head is taken by value and extended, so the shared tail stays unchanged from case to case.
  auto with = [&tail](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {{"Amount"},
       true,
       with({"Amount", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D"}),
       "#define FX_MOTION_REVEAL 1"},
      {{"Amount"},
       false,
       with({"Amount", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"}),
       "#define FX_MOTION_REVEAL 1"},
      // An effect with its own motion sensitivity gets no motion group and no reveal.
      {{"Amount", "Motion_Sens"}, true, with({"Amount", "Motion_Sens", "Studio_3D"}), "#define FX_MOTION_REVEAL 0"},
      // The name must match exactly.
      {{"motion_sens"},
       true,
       with({"motion_sens", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D"}),
       "#define FX_MOTION_REVEAL 1"},
      {{}, false, with({"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"}), "#define FX_MOTION_REVEAL 1"},
  };
  for (const Case& c : cases) {
    TestEffect effect(c.own, c.hasStudio3D, 2);
    EXPECT_EQ(Names(effect.Parameters()), c.expected);
    EXPECT_NE(effect.FragmentCode().find(c.motionRevealDefine), std::string::npos);
    EXPECT_NE(effect.FragmentCode().find(c.hasStudio3D ? "#define FX_MAKE_3D 1" : "#define FX_MAKE_3D 0"),
              std::string::npos);
  }
}

// Mix at 1 lets the input be dropped, but a reveal overrules that only when it is both asked for
// through motionMode and supported by the effect. With mix 1 and motionMode 1, the feature flag
// alone flips the answer.
TEST(FrameworkParameters, InputMayBeKeptUnlessMixIsOneWithNoRevealAsked) {
  struct Case {
    const char* what;
    float mix;
    float motionMode;
    bool revealFeature;
    bool mayKeep;
  };
  // A default-constructed value supplies the mix that stands for an effect without that parameter,
  // so the table need not repeat the number.
  const zub::FrameworkParameters absent;
  const Case cases[] = {
      {"Mix 1, no reveal", 1.f, 0.f, true, false},
      {"Mix 1, the reveal asked", 1.f, 1.f, true, true},
      {"Mix 1, the reveal asked of an effect without it", 1.f, 1.f, false, false},
      {"Mix just below 1", 0.999f, 0.f, true, true},
      {"no Mix parameter", absent.mix, 0.f, true, true},
  };
  for (const Case& c : cases) {
    zub::FrameworkParameters values;
    values.mix = c.mix;
    values.motionMode = c.motionMode;
    EXPECT_EQ(values.MayKeepInput(c.revealFeature), c.mayKeep) << c.what;
  }
}

TEST(FrameworkParameters, ScopeDefaultChoosesScopeAndMaskSource) {
  struct Case {
    int scopeDefault;
    float scope;
    float maskSource;
  };
  // Only 1 turns the mask source on and only 2 turns Scope off. The out-of-range values 7 and -1
  // must give the same defaults as 0.
  const Case cases[] = {{0, 1.f, 0.f}, {1, 1.f, 1.f}, {2, 0.f, 0.f}, {7, 1.f, 0.f}, {-1, 1.f, 0.f}};
  for (const Case& c : cases) {
    TestEffect effect({"Amount"}, true, c.scopeDefault);
    const zub::ParameterSet& parameters = effect.Parameters();
    // Dereferencing the result of Find relies on the framework adding Scope and Mask_Source to
    // each effect, as the order test expects.
    EXPECT_EQ(parameters.Info(*parameters.Find("Scope")).defaultValue, c.scope) << c.scopeDefault;
    EXPECT_EQ(parameters.Info(*parameters.Find("Mask_Source")).defaultValue, c.maskSource) << c.scopeDefault;
  }
}

TEST(FrameworkParameters, DisplayNamesShowUnderscoresAsSpaces) {
  TestEffect effect({"Cell_W"}, true, 2);
  const zub::ParameterSet& parameters = effect.Parameters();
  // Index 0 is the effect's own parameter, since those precede the framework's.
  EXPECT_EQ(parameters.Info(0).displayName, "Cell W");
  EXPECT_EQ(parameters.Info(*parameters.Find("Motion_Decay")).displayName, "Motion Decay");
  EXPECT_EQ(parameters.Info(*parameters.Find("Mask_Source")).options[0], "Alpha (ZubAlpha)");
}

TEST(ParameterSet, StoresRangesUnclampedAndOnlyValidOptionIndices) {
  zub::ParameterSet parameters;
  parameters.AddRange("Cell_W", 56.f, 16.f, 200.f);
  // Twelve options make 0 to 11 the valid indices. 11.99 therefore still selects the last one and
  // keeps its fraction, while 12 is invalid.
  parameters.AddOption("Material", std::vector<std::string>(12, "x"), 0);
  parameters.AddBool("Headers", true);
  struct Case {
    std::size_t index;
    float sent;
    float stored;
  };
  const Case cases[] = {
      {0, 120.f, 120.f}, {0, 500.f, 500.f},   {0, -3.f, -3.f},  // no clamping of ranges
      {1, 11.f, 11.f},   {1, 12.f, 0.f},      {1, -1.f, 0.f},   // an invalid option stores the first
      {1, 3.7f, 3.7f},   {1, 11.99f, 11.99f},                   // the integer part selects
      {2, 0.3f, 0.3f},   {2, 0.f, 0.f},
  };
  // The cases share one set and run in order. Sending 12 comes right after 11 was stored, so
  // reading 0 shows that the first option replaced the old value. Set still returns true for such
  // a value.
  for (const Case& c : cases) {
    ASSERT_TRUE(parameters.Set(c.index, c.sent));
    EXPECT_EQ(parameters.Value(c.index), c.stored) << c.index << " " << c.sent;
  }
  // Three parameters were added, so 3 is the first index past the end.
  EXPECT_FALSE(parameters.Set(3, 1.f));
  EXPECT_EQ(parameters.ValueOr("Nope", 0.12f), 0.12f);
}

TEST(ParameterSet, DisplayTextHasSixDecimalsAndStaysTerminated) {
  zub::ParameterSet parameters;
  parameters.AddRange("Big", 0.f, 0.f, 1.f);
  parameters.Set(0, 120.f);
  EXPECT_STREQ(parameters.DisplayText(0), "120.000000");
  // Floats of this size are 8 apart, so 123456789 is stored as 123456792.
  parameters.Set(0, 123456789.f);
  EXPECT_STREQ(parameters.DisplayText(0), "123456792.000000");  // 16 characters, then the terminator
  parameters.Set(0, -1e30f);
  // In full, this value needs a sign, 31 digits, a point and six decimals, 39 characters in all. A
  // measured length of 16 shows that the text was cut and the terminator kept.
  EXPECT_EQ(std::string(parameters.DisplayText(0)).size(), 16u);
}

}  // namespace
