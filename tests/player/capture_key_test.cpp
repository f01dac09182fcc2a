// A webcam's ffmpeg arguments past its input, run here on a made-up camera picture (ffmpeg's lavfi in
// place of -f v4l2): a 4:3 green screen with a red figure fitted into 16:9. Keyed with chroma=green, the
// screen and the sides are transparent and the figure opaque; unkeyed, the sides are opaque black.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/video_key.h"
#include "tools/ffgl_play/live_input.h"

namespace {

constexpr int kWidth = 160, kHeight = 90;

// One frame of the camera picture through the arguments, straight RGBA rows top-down.
std::vector<std::uint8_t> CaptureFrame(const zub::host::VideoKey& key) {
  const std::string ffmpeg = zub::host::FindExecutable("ffmpeg");
  std::vector<std::string> arguments = {
      "ffmpeg",    "-nostdin", "-hide_banner",
      "-v",        "error",    "-f",
      "lavfi",     "-i",       "color=c=0x00ff00:s=96x72:r=10:d=0.2,drawbox=x=40:y=20:w=16:h=32:color=0xd04020:t=fill",
      "-frames:v", "1"};
  const auto output = zub::play::CaptureOutputArguments(key, kWidth, kHeight);
  arguments.insert(arguments.end(), output.begin(), output.end());
  std::string error;
  auto process = zub::host::ChildProcess::Start(ffmpeg, arguments, zub::host::ChildProcess::kOutput, &error);
  EXPECT_NE(process, nullptr) << error;
  std::vector<std::uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
  if (!process || process->Read(frame.data(), frame.size()) != frame.size()) frame.clear();
  if (process) {
    EXPECT_EQ(process->Wait(), 0) << process->ErrorTail(2);
  }
  return frame;
}

const std::uint8_t* At(const std::vector<std::uint8_t>& frame, int x, int y) {
  return &frame[(static_cast<size_t>(y) * kWidth + x) * 4];
}

TEST(PlayerCapture, ChromaKeyedWebcamFramesAreTransparentAroundTheFigure) {
  if (zub::host::FindExecutable("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  // 96x72 fitted into 160x90: 120x90 in the middle, 20 columns either side.
  zub::host::VideoKey chroma;
  std::string error;
  ASSERT_TRUE(zub::host::ParseVideoKey("chroma=green", &chroma, &error)) << error;
  const auto keyed = CaptureFrame(chroma);
  ASSERT_FALSE(keyed.empty());
  EXPECT_EQ(At(keyed, 5, 45)[3], 0) << "the side";
  EXPECT_EQ(At(keyed, 30, 10)[3], 0) << "the screen";
  const std::uint8_t* figure = At(keyed, 20 + 48 * 120 / 96, 36 * 90 / 72);
  EXPECT_EQ(figure[3], 255);
  EXPECT_NEAR(figure[0], 0xd0, 12);
  EXPECT_NEAR(figure[1], 0x40, 12);

  const auto plain = CaptureFrame(zub::host::VideoKey());
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(At(plain, 5, 45)[3], 255) << "the side";
  EXPECT_LT(At(plain, 5, 45)[0] + At(plain, 5, 45)[1], 8) << "the side is black";
  EXPECT_GT(At(plain, 30, 10)[1], 240) << "the screen stays green";
}

}  // namespace
