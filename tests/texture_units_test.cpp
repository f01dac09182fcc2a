// Texture units of the framework's passes: a pass's list hands them out in order and takes them
// back, the main program's samplers keep their own, and a pass that reads more textures than the
// GL has units for fails when it is compiled, saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/pass_program.h"
#include "gpu/render_target.h"
#include "pipeline/frame_pass.h"
#include "shell/screen_quad.h"
#include "support/gl_probe.h"

namespace {

using zub::test::GlHandle;

class TextureUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    ASSERT_TRUE(quad_.Create());
  }
  void TearDown() override { quad_.Release(); }

  // A pass that sums `count` samplers s0, s1, ... read at the centre of their 1 x 1 textures.
  static std::string SummingPass(int count) {
    std::string text = "#version 410 core\nout vec4 fragColor;\n";
    for (int i = 0; i < count; ++i) text += "uniform sampler2D s" + std::to_string(i) + ";\n";
    text += "void main() {\n  vec4 sum = vec4(0.0);\n";
    for (int i = 0; i < count; ++i) text += "  sum += texture(s" + std::to_string(i) + ", vec2(0.5));\n";
    text += "  fragColor = sum;\n}\n";
    return text;
  }

  zub::ScreenQuad quad_;
};

TEST_F(TextureUnits, EachTextureOfAPassTakesTheNextUnitAndIsUnboundAfter) {
  zub::PassProgram program;
  ASSERT_TRUE(program.Compile("three inputs", R"(#version 410 core
out vec4 fragColor;
uniform sampler2D first;
uniform sampler2D second;
uniform sampler2D third;
void main() {
  fragColor = vec4(texture(first, vec2(0.5)).r, texture(second, vec2(0.5)).g, texture(third, vec2(0.5)).b, 1.0);
}
)"));
  const GlHandle red = zub::test::MakeTexture(1, 1, {0.25f, 0.f, 0.f, 1.f});
  const GlHandle green = zub::test::MakeTexture(1, 1, {0.f, 0.5f, 0.f, 1.f});
  const GlHandle blue = zub::test::MakeTexture(1, 1, {0.f, 0.f, 0.75f, 1.f});
  zub::RenderTarget target;
  ASSERT_TRUE(target.Create(2, 2, zub::TargetFormat::RGBA32F));

  GLint samplerUnits[3] = {-1, -1, -1};
  GLint boundOnUnit[3] = {0, 0, 0};
  zub::DrawPass(program, target, {{"first", red.get()}, {"second", green.get()}, {"third", blue.get()}}, quad_, [&] {
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
      glGetUniformiv(program.id(), glGetUniformLocation(program.id(), names[i]), &samplerUnits[i]);
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundOnUnit[i]);
    }
  });
  EXPECT_EQ(samplerUnits[0], 0);
  EXPECT_EQ(samplerUnits[1], 1);
  EXPECT_EQ(samplerUnits[2], 2);
  EXPECT_EQ(boundOnUnit[0], static_cast<GLint>(red.get()));
  EXPECT_EQ(boundOnUnit[1], static_cast<GLint>(green.get()));
  EXPECT_EQ(boundOnUnit[2], static_cast<GLint>(blue.get()));

  std::vector<float> pixels(2 * 2 * 4);
  glBindTexture(GL_TEXTURE_2D, target.texture());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_FLOAT_EQ(pixels[0], 0.25f);
  EXPECT_FLOAT_EQ(pixels[1], 0.5f);
  EXPECT_FLOAT_EQ(pixels[2], 0.75f);

  GLint active = 0, current = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  for (GLenum unit = 0; unit < 3; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "unit " << unit;
  }
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  program.Release();
}

// As many samplers as the GL has units compile; one more fails at set-up with the pass named.
TEST_F(TextureUnits, APassReadingMoreTexturesThanTheGlHasUnitsFailsAtSetUp) {
  GLint fragmentUnits = 0, combinedUnits = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &fragmentUnits);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combinedUnits);
  const int limit = std::min(fragmentUnits, combinedUnits);
  ASSERT_GE(limit, 16);  // every GL 4.1 context
  struct Case {
    int samplers;
    bool compiles;
  };
  for (const Case& c : {Case{limit, true}, Case{limit + 1, false}}) {
    SCOPED_TRACE(std::to_string(c.samplers) + " samplers");
    const std::string name = "summing pass of " + std::to_string(c.samplers);
    zub::PassProgram program;
    ::testing::internal::CaptureStderr();
    const bool compiled = program.Compile(name, SummingPass(c.samplers));
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(compiled, c.compiles);
    EXPECT_EQ(program.Ready(), c.compiles);
    if (c.compiles) {
      EXPECT_EQ(output, "");
    } else {
      EXPECT_NE(output.find(name), std::string::npos) << output;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    program.Release();
  }
}

// Every main-program sampler keeps one unit of its own however often it is offered, and the unit
// the main pass takes for itself is none of theirs.
TEST(MainSamplerRows, EachSamplerHasOneRowAndTheFreeUnitIsNoRowsUnit) {
  constexpr int kSamplers = static_cast<int>(zub::MainSampler::Count);
  zub::SamplerRows rows;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSamplers; ++i) {
      rows.Offer(static_cast<zub::MainSampler>(i), static_cast<GLuint>(100 * round + i + 1));
    }
  }
  ASSERT_EQ(rows.end() - rows.begin(), kSamplers);
  std::vector<GLint> units;
  for (const zub::BoundTexture& row : rows) {
    const std::string name = row.sampler;
    // The newest offer of each sampler is the texture it keeps.
    EXPECT_GT(row.texture, 200u) << name;
    for (GLint unit : units) EXPECT_NE(unit, row.unit) << name;
    units.push_back(row.unit);
  }
  const GLint free = rows.FreeUnit();
  EXPECT_GE(free, 0);
  EXPECT_LT(free, 16);
  for (GLint unit : units) EXPECT_NE(unit, free);
}

}  // namespace
