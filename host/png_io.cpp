#include "host/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>

#include "host/file_handle.h"

namespace zub::host {

namespace {

void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

std::string CheckPictureSize(long long width, long long height) {
  if (width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels) return "";
  return "it declares " + std::to_string(width) + "x" + std::to_string(height) + " pixels, beyond the limit of " +
         std::to_string(kMaxPictureSide) + " a side and " + std::to_string(kMaxPicturePixels) + " in all";
}

PngImage FromPremultipliedBottomUp(int width, int height, const std::vector<std::uint8_t>& rgba) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
    std::uint8_t* out = &image.rgba[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      const unsigned a = in[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned straight = a ? (in[c] * 255u + a / 2) / a : 0u;
        out[c] = static_cast<std::uint8_t>(straight > 255u ? 255u : straight);
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
  std::string message;
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    if (error) *error = "cannot write '" + path + "': the image has no pixels or the wrong size";
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    if (error) *error = "cannot open '" + path + "' for writing";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    if (error) *error = "libpng could not start";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "cannot write '" + path + "': " + message;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(&image.rgba[static_cast<size_t>(y) * image.width * 4]);
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::FILE* raw = file.release();
  if (std::ferror(raw) || std::fclose(raw) != 0) {
    if (error) *error = "cannot write '" + path + "': the file could not be completed";
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, PngImage* image, std::string* error) {
  std::string message;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open '" + path + "'";
    return false;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    if (error) *error = "'" + path + "' is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "libpng could not start";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = "cannot read '" + path + "': " + message;
    return false;
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // No automatic object with a destructor may be made after the setjmp: `message` carries the refusal.
  message = CheckPictureSize(width, height);
  if (!message.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = "cannot read '" + path + "': " + message;
    return false;
  }
  // Every layout becomes 8-bit RGBA as it is decoded, rows straight into the image: no second copy.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  try {
    image->rgba.resize(rowBytes * height);
  } catch (const std::bad_alloc&) {
    image->rgba = {};
    png_destroy_read_struct(&png, &info, nullptr);
    if (error)
      *error = "cannot read '" + path + "': not enough memory for its " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels";
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &image->rgba[y * rowBytes], nullptr);
  }
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  return true;
}

}  // namespace zub::host
