#include "host/image_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/file_handle.h"

// jpeglib.h expects FILE and size_t declared before it.
#include <jpeglib.h>

namespace zub::host {

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// A warning means damaged data (a premature end, a bad Huffman code, stray bytes in the scan), which libjpeg
// would paper over with grey: refuse the picture instead. Trace messages (level 0 and up) stay quiet.
void JpegWarningFails(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

}  // namespace

StillFormat SniffStillFormat(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  unsigned char head[8] = {};
  if (!file || std::fread(head, 1, sizeof head, file.get()) < 3) return StillFormat::None;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(head, kPng, 8) == 0) return StillFormat::Png;
  if (head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return StillFormat::Jpeg;
  return StillFormat::None;
}

bool ReadJpeg(const std::string& path, PngImage* image, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open '" + path + "'";
    return false;
  }
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = JpegWarningFails;
  // Everything the jump can skip lives outside this frame's automatic objects with destructors.
  std::vector<unsigned char> row;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (error) *error = "cannot read '" + path + "': " + errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  {
    // Scoped, so that no later jump can skip its destructor.
    const std::string tooLarge = CheckPictureSize(info.image_width, info.image_height);
    if (!tooLarge.empty()) {
      jpeg_destroy_decompress(&info);
      if (error) *error = "cannot read '" + path + "': " + tooLarge;
      return false;
    }
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  const int channels = info.output_components;
  try {
    image->rgba.assign(static_cast<size_t>(width) * height * 4, 255);
    row.resize(static_cast<size_t>(width) * channels);
  } catch (const std::bad_alloc&) {
    image->rgba = {};
    jpeg_destroy_decompress(&info);
    if (error)
      *error = "cannot read '" + path + "': not enough memory for its " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels";
    return false;
  }
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    std::uint8_t* out = &image->rgba[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, out += 4) {
      const unsigned char* in = &row[static_cast<size_t>(x) * channels];
      if (channels == 4) {
        // Adobe's CMYK JPEGs store inverted ink: the byte is already 255 - ink.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(in[c] * in[3] / 255);
      } else if (channels == 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        out[0] = out[1] = out[2] = in[0];
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  image->width = width;
  image->height = height;
  return true;
}

bool ReadStill(const std::string& path, PngImage* image, std::string* error) {
  switch (SniffStillFormat(path)) {
    case StillFormat::Png: return ReadPng(path, image, error);
    case StillFormat::Jpeg: return ReadJpeg(path, image, error);
    case StillFormat::None: break;
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (error) *error = file ? "'" + path + "' is neither a PNG nor a JPEG file" : "cannot open '" + path + "'";
  return false;
}

}  // namespace zub::host
