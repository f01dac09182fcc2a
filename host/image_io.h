// Still pictures in: PNG or JPEG, told apart by their first bytes, as 8-bit straight RGBA rows top-down.
#ifndef ZUB_HOST_IMAGE_IO_H
#define ZUB_HOST_IMAGE_IO_H

#include <string>

#include "host/png_io.h"

namespace zub::host {

enum class StillFormat { None, Png, Jpeg };
// The format by the file's signature; None when unreadable or neither.
StillFormat SniffStillFormat(const std::string& path);

// Reads a baseline or progressive JPEG (grey, RGB or CMYK) as opaque RGBA. False with a reason on failure:
// a picture beyond the size limits (png_io.h), too little memory, or damaged data that libjpeg only warns of.
bool ReadJpeg(const std::string& path, PngImage* image, std::string* error);

// ReadPng or ReadJpeg by signature.
bool ReadStill(const std::string& path, PngImage* image, std::string* error);

}  // namespace zub::host

#endif
