// Frames that go wrong for real reasons, on the built plugin in a real context: outputs of unusual
// shapes, a render-scale target the allocator refuses (in a helper process under a lowered
// address-space limit), and frame descriptions a host should not send but might. Each frame must answer
// without crashing, keep the GL state contract, leave nothing behind and, when it fails, draw nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "shell/ffgl_abi.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "support/plugin_suite.h"

namespace {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;
using zub::host::CheckGLStateContract;
using zub::host::CountLiveGLObjects;
using zub::host::CurrentViewport;
using zub::host::DrainGLErrors;
using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;
using zub::host::PluginHost;
using zub::host::PluginInstance;

// Bytes of the host framebuffer's clear colour: a green the effect does not produce.
constexpr std::array<std::uint8_t, 4> kClearBytes = {13, 204, 77, 255};

void ClearHost(const HostFramebuffer& target) {
  target.Clear(kClearBytes[0] / 255.f, kClearBytes[1] / 255.f, kClearBytes[2] / 255.f, kClearBytes[3] / 255.f);
}

// Pixels of the host framebuffer that no longer hold the clear colour.
int ChangedPixels(const HostFramebuffer& target) {
  const GLImage image = target.ReadRGBA8();
  int changed = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (std::memcmp(image.At(x, y), kClearBytes.data(), 4) != 0) ++changed;
    }
  }
  return changed;
}

using zub::test::RampPicture;

class FrameFailure : public zub::test::PluginSuite<> {
 protected:
  void SetUp() override {
    PluginSuite::SetUp();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DrainGLErrors();
  }

  // FF_PROCESS_OPENGL with `frame` into `target`, bound by the host with its full viewport; checks the
  // state contract afterwards.
  static ffgl::FFResult ProcessInto(PluginInstance& instance, const ffgl::ProcessOpenGLStruct* frame,
                                    const HostFramebuffer& target, std::string* stateProblems) {
    target.Bind();
    const std::array<GLint, 4> viewport = CurrentViewport();
    const ffgl::FFResult result = instance.ProcessRaw(frame);
    *stateProblems = CheckGLStateContract(target.framebuffer(), viewport);
    return result;
  }
};

// ---------------------------------------------------------------------------------------------------
// Outputs of every shape: an LED strip, a portrait column, a one-pixel line. Their fields keep the
// output's aspect within bounds, so each draws the whole output like an ordinary frame, and a pixel
// that is not there costs nothing.

TEST_F(FrameFailure, NarrowAndTallOutputsDrawEverywhere) {
  struct Shape {
    int width, height;
  };
  const auto input = InputTexture::Create(RampPicture(64, 36));
  for (const Shape shape : {Shape{7, 720}, Shape{16, 544}, Shape{64, 4096}, Shape{1, 16384}, Shape{4000, 10}}) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
    const auto target = HostFramebuffer::Create(shape.width, shape.height);
    const size_t objectsAtStart = CountLiveGLObjects();
    std::string error;
    auto instance = host_->Instantiate(shape.width, shape.height, &error);
    ASSERT_TRUE(instance) << error;
    for (int frame = 0; frame < 3; ++frame) {
      instance->SetTime(0.25 + frame / 60.0);
      ClearHost(target);
      std::string problems;
      EXPECT_EQ(instance->Process(input, target, &problems), FF_SUCCESS);
      EXPECT_EQ(problems, "");
      EXPECT_EQ(DrainGLErrors(), "");
      EXPECT_EQ(ChangedPixels(target), shape.width * shape.height) << "frame " << frame;
    }
    EXPECT_EQ(instance->Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(CountLiveGLObjects(), objectsAtStart) << "objects of the instance outlived it";
  }
}

// At "Mix" 0 the frame is the input, exactly, on outputs narrower or lower than the smallest render
// size too, with debris on (the pieces composited over the effect image) as without.
TEST_F(FrameFailure, MixZeroGivesTheInputExactlyOnNarrowOutputsWithAndWithoutDebris) {
  struct Shape {
    int width, height;
  };
  for (const Shape shape : {Shape{7, 720}, Shape{2, 300}, Shape{400, 10}}) {
    for (const float debris : {0.f, 1.f}) {
      SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", Debris " +
                   std::to_string(debris));
      const GLImage picture = RampPicture(shape.width, shape.height);
      const auto input = InputTexture::Create(picture);
      const auto target = HostFramebuffer::Create(shape.width, shape.height);
      std::string error;
      auto instance = host_->Instantiate(shape.width, shape.height, &error);
      ASSERT_TRUE(instance) << error;
      ASSERT_TRUE(instance->SetParameter("Mix", 0.f));
      ASSERT_TRUE(instance->SetParameter("Debris", debris));
      ASSERT_TRUE(instance->SetParameter("Material", 1.f));  // "Auto"
      instance->SetTime(0.25);
      ClearHost(target);
      std::string problems;
      EXPECT_EQ(instance->Process(input, target, &problems), FF_SUCCESS);
      EXPECT_EQ(problems, "");
      const GLImage out = target.ReadRGBA8();
      int changed = 0;
      for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        if (std::memcmp(&out.rgba[i], &picture.rgba[i], 4) != 0) ++changed;
      }
      EXPECT_EQ(changed, 0) << "of " << shape.width * shape.height;
      EXPECT_EQ(instance->Deinstantiate(), FF_SUCCESS);
    }
  }
}

// A host that draws the effect into part of its framebuffer: the frame fills that rectangle, leaves
// the rest alone and hands the viewport back.
TEST_F(FrameFailure, SubRectangleViewportIsFilledAndNothingElse) {
  constexpr int kWidth = 96, kHeight = 64;
  constexpr GLint kX = 10, kY = 20, kW = 50, kH = 30;
  const auto target = HostFramebuffer::Create(kWidth, kHeight);
  const auto input = InputTexture::Create(RampPicture(kW, kH));
  std::string error;
  auto instance = host_->Instantiate(kW, kH, &error, kX, kY);
  ASSERT_TRUE(instance) << error;
  for (const float renderScale : {1.f, 3.f}) {  // "Full", and "50%" through the blit
    SCOPED_TRACE("Render_Scale " + std::to_string(renderScale));
    ASSERT_TRUE(instance->SetParameter("Render_Scale", renderScale));
    instance->SetTime(0.25);
    ClearHost(target);
    target.Bind();
    glViewport(kX, kY, kW, kH);
    ffgl::FFGLTextureStruct texture = input.description();
    ffgl::FFGLTextureStruct* textures[1] = {&texture};
    ffgl::ProcessOpenGLStruct frame{};
    frame.numInputTextures = 1;
    frame.inputTextures = textures;
    frame.HostFBO = target.framebuffer();
    EXPECT_EQ(instance->ProcessRaw(&frame), FF_SUCCESS);
    EXPECT_EQ(CheckGLStateContract(target.framebuffer(), {kX, kY, kW, kH}), "");
    EXPECT_EQ(DrainGLErrors(), "");
    const GLImage image = target.ReadRGBA8();
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool changed = std::memcmp(image.At(x, y), kClearBytes.data(), 4) != 0;
        const bool within = x >= kX && x < kX + kW && y >= kY && y < kY + kH;
        (within ? inside : outside) += changed ? 1 : 0;
      }
    }
    EXPECT_EQ(inside, kW * kH);
    EXPECT_EQ(outside, 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// Targets whose memory cannot be had. The helper lowers its own address-space limit, which would take
// every test in this process down with it, so it runs as a process of its own.

// AddressSanitizer reserves terabytes of address space for its shadow memory, so no address-space limit
// can leave room for a frame: the sanitizer build skips these tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitWorks = false;
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif
constexpr const char* kNoLimitUnderSanitizer = "an address-space limit cannot work under AddressSanitizer";

// Runs the helper with the plugin and `mode`; answers its exit status (-1 when it did not exit
// normally) and everything it printed.
int RunFaultHelper(const std::string& mode, std::string* output) {
  const std::string command = std::string("'") + ZUB_POOL_FAULT_PATH + "' '" + ZUB_PLUGIN_PATH + "' " + mode + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FrameMemoryFault, RefusedRenderScaleTargetDrawsDirectlyAtFullSize) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << kNoLimitUnderSanitizer;
  std::string output;
  EXPECT_EQ(RunFaultHelper("", &output), 0) << output;
  std::printf("%s", output.c_str());
}

// Field targets are about 63 MB each there: 200 MB of room runs out inside the mask targets, 300 MB
// inside the motion pair, 450 MB inside the physics targets (the earlier groups made and kept).
class FieldMemoryFault : public ::testing::TestWithParam<int> {};

TEST_P(FieldMemoryFault, FailsTheFrameUntilMemoryReturns) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << kNoLimitUnderSanitizer;
  std::string output;
  EXPECT_EQ(RunFaultHelper("fields=" + std::to_string(GetParam()), &output), 0) << output;
  std::printf("%s", output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Headroom, FieldMemoryFault, ::testing::Values(16, 32, 56),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "MB"; });

// ---------------------------------------------------------------------------------------------------
// Frame descriptions without a usable input.

class BadFrameInput : public FrameFailure {
 protected:
  static constexpr int kSize = 48;

  void SetUp() override {
    FrameFailure::SetUp();
    target_ = std::make_unique<HostFramebuffer>(HostFramebuffer::Create(kSize, kSize));
    input_ = std::make_unique<InputTexture>(InputTexture::Create(RampPicture(kSize, kSize)));
    std::string error;
    instance_ = host_->Instantiate(kSize, kSize, &error);
    ASSERT_TRUE(instance_) << error;
    instance_->SetTime(0.25);
    // Live: one good frame has made every target the instance uses.
    std::string problems;
    ASSERT_EQ(instance_->Process(*input_, *target_, &problems), FF_SUCCESS);
    ASSERT_EQ(problems, "");
    instance_->SetTime(0.25 + 1.0 / 60.0);
    ClearHost(*target_);
  }
  void TearDown() override {
    if (instance_) {
      EXPECT_EQ(instance_->Deinstantiate(), FF_SUCCESS);
    }
    instance_.reset();
    input_.reset();
    target_.reset();
  }

  // A frame that must fail: FF_FAIL, the contract kept, nothing drawn, and a good frame still works.
  void ExpectRefused(const ffgl::ProcessOpenGLStruct* frame) {
    const size_t objectsBefore = CountLiveGLObjects();
    std::string problems;
    EXPECT_EQ(ProcessInto(*instance_, frame, *target_, &problems), FF_FAIL);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(DrainGLErrors(), "");
    EXPECT_EQ(ChangedPixels(*target_), 0) << "a refused frame drew into the host framebuffer";
    EXPECT_EQ(CountLiveGLObjects(), objectsBefore);

    instance_->SetTime(0.25 + 2.0 / 60.0);
    ClearHost(*target_);
    EXPECT_EQ(instance_->Process(*input_, *target_, &problems), FF_SUCCESS);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(ChangedPixels(*target_), kSize * kSize) << "the good frame after a refused one did not draw";
  }

  ffgl::ProcessOpenGLStruct Frame(ffgl::FFUInt32 count, ffgl::FFGLTextureStruct** textures) const {
    ffgl::ProcessOpenGLStruct frame{};
    frame.numInputTextures = count;
    frame.inputTextures = textures;
    frame.HostFBO = target_->framebuffer();
    return frame;
  }

  std::unique_ptr<HostFramebuffer> target_;
  std::unique_ptr<InputTexture> input_;
  std::unique_ptr<PluginInstance> instance_;
};

TEST_F(BadFrameInput, NoFrameDescriptionAtAll) {
  ExpectRefused(nullptr);
}

TEST_F(BadFrameInput, NoInputTexturesAndNoArray) {
  const ffgl::ProcessOpenGLStruct frame = Frame(0, nullptr);
  ExpectRefused(&frame);
}

TEST_F(BadFrameInput, NoInputTexturesWithAnArray) {
  // The count rules: an array with a valid description behind a count of 0 is not looked at.
  ffgl::FFGLTextureStruct texture = input_->description();
  ffgl::FFGLTextureStruct* textures[1] = {&texture};
  const ffgl::ProcessOpenGLStruct frame = Frame(0, textures);
  ExpectRefused(&frame);
}

TEST_F(BadFrameInput, NullTexturePointerInTheArray) {
  ffgl::FFGLTextureStruct* textures[1] = {nullptr};
  const ffgl::ProcessOpenGLStruct frame = Frame(1, textures);
  ExpectRefused(&frame);
}

TEST_F(BadFrameInput, CountWithoutAnArray) {
  const ffgl::ProcessOpenGLStruct frame = Frame(1, nullptr);
  ExpectRefused(&frame);
}

TEST_F(BadFrameInput, TextureNameThatIsNoTexture2D) {
  // A rectangle texture is a texture, but not one a 2D sampler can be bound to.
  GLuint rectangle = 0;
  glGenTextures(1, &rectangle);
  glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  for (const GLuint name : {0u, 987654u, rectangle}) {
    SCOPED_TRACE(name);
    ClearHost(*target_);
    ffgl::FFGLTextureStruct texture = input_->description();
    texture.Handle = name;
    ffgl::FFGLTextureStruct* textures[1] = {&texture};
    const ffgl::ProcessOpenGLStruct frame = Frame(1, textures);
    ExpectRefused(&frame);
  }
  glDeleteTextures(1, &rectangle);
}

// A description whose allocated size is 0 x 0 leaves maxUV undefined; the frame takes the whole
// texture (maxUV 1, 1). A twin instance given the same frames with the allocated size equal to the
// picture (which it is) must draw the same pixels.
class ZeroHardwareSize : public BadFrameInput, public ::testing::WithParamInterface<float> {};

TEST_P(ZeroHardwareSize, DrawsLikeAnAllocationTheSizeOfThePicture) {
  // Scope 0 keeps the host's texture; Scope 1 runs the input stabilisation, whose targets follow the
  // allocated size.
  std::string error;
  auto twin = host_->Instantiate(kSize, kSize, &error);
  ASSERT_TRUE(twin) << error;
  const auto twinTarget = HostFramebuffer::Create(kSize, kSize);
  ASSERT_TRUE(instance_->SetParameter("Scope", GetParam()));
  ASSERT_TRUE(twin->SetParameter("Scope", GetParam()));
  std::string problems;
  twin->SetTime(0.25);
  ASSERT_EQ(twin->Process(*input_, twinTarget, &problems), FF_SUCCESS);

  ffgl::FFGLTextureStruct texture = input_->description();
  ASSERT_EQ(texture.HardwareWidth, texture.Width);
  ASSERT_EQ(texture.HardwareHeight, texture.Height);
  texture.HardwareWidth = 0;
  texture.HardwareHeight = 0;
  ffgl::FFGLTextureStruct* textures[1] = {&texture};
  const ffgl::ProcessOpenGLStruct frame = Frame(1, textures);

  const size_t objectsBefore = CountLiveGLObjects();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const double seconds = 0.25 + (1.0 + i) / 60.0;
    instance_->SetTime(seconds);
    twin->SetTime(seconds);
    ClearHost(*target_);
    EXPECT_EQ(ProcessInto(*instance_, &frame, *target_, &problems), FF_SUCCESS);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(DrainGLErrors(), "");
    EXPECT_EQ(ChangedPixels(*target_), kSize * kSize);
    ClearHost(twinTarget);
    ASSERT_EQ(twin->Process(*input_, twinTarget, &problems), FF_SUCCESS);
    const GLImage drawn = target_->ReadRGBA8();
    const GLImage expected = twinTarget.ReadRGBA8();
    int differing = 0, largest = 0;
    for (size_t b = 0; b < drawn.rgba.size(); ++b) {
      const int d = std::abs(int(drawn.rgba[b]) - int(expected.rgba[b]));
      differing += d > 1 ? 1 : 0;
      largest = std::max(largest, d);
    }
    EXPECT_EQ(differing, 0) << "largest channel difference " << largest;
  }
  // Whatever the stabilisation made for the odd size stays bounded; a normal frame afterwards works.
  EXPECT_LE(CountLiveGLObjects(), objectsBefore + 4);
  instance_->SetTime(0.25 + 6.0 / 60.0);
  ClearHost(*target_);
  EXPECT_EQ(instance_->Process(*input_, *target_, &problems), FF_SUCCESS);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(ChangedPixels(*target_), kSize * kSize);
  EXPECT_EQ(twin->Deinstantiate(), FF_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Scope, ZeroHardwareSize, ::testing::Values(0.f, 1.f),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return info.param < 0.5f ? std::string("FullFrame") : std::string("Person");
                         });

}  // namespace
