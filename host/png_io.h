// PNG files for looking at rendered frames: writing GL read-backs and reading pictures back in.
#ifndef ZUB_HOST_PNG_IO_H
#define ZUB_HOST_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace zub::host {

// 8-bit RGBA, 4 bytes per pixel, rows top-down, straight (not premultiplied) colour: what PNG stores.
struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The largest picture the readers decode, judged from the file's header before any pixel is read: at most
// 16384 pixels a side (the texture size every OpenGL 4.1 context supports) and 8192 x 8192 pixels in all
// (256 MiB as RGBA, room for 8K UHD). A header that claims more is refused rather than trusted.
constexpr long long kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 8192LL * 8192;

// "" when a width x height picture is within those limits, else why it is refused.
std::string CheckPictureSize(long long width, long long height);

// From premultiplied RGBA8 with rows bottom-up (a glReadPixels result) to straight colour, top-down:
// rgb / alpha where alpha > 0 (black where alpha is 0), alpha unchanged.
PngImage FromPremultipliedBottomUp(int width, int height, const std::vector<std::uint8_t>& rgba);

// Writes the image as an 8-bit RGBA PNG. False with a reason when the file cannot be written.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

// Reads any PNG libpng understands, converted to 8-bit RGBA straight into `image`. False with a reason on
// failure, including a picture beyond the size limits and too little memory for it.
bool ReadPng(const std::string& path, PngImage* image, std::string* error);

}  // namespace zub::host

#endif
