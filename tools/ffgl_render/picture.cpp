#include "tools/ffgl_render/picture.h"

#include <algorithm>
#include <cmath>

namespace zub::render {

namespace {

std::uint8_t Byte(float value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

}  // namespace

FitRect FitInside(int sourceWidth, int sourceHeight, int width, int height) {
  const double scale = std::min(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
  FitRect fit;
  fit.width = std::max(1, static_cast<int>(std::lround(sourceWidth * scale)));
  fit.height = std::max(1, static_cast<int>(std::lround(sourceHeight * scale)));
  fit.left = (width - fit.width) / 2;
  fit.bottom = (height - fit.height) / 2;
  return fit;
}

void CompositeOver(const GLImage& under, GLImage* picture) {
  const size_t size = std::min(under.rgba.size(), picture->rgba.size());
  for (size_t i = 0; i < size; i += 4) {
    std::uint8_t* p = &picture->rgba[i];
    const unsigned clear = 255u - p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = static_cast<std::uint8_t>(std::min(255u, p[c] + (under.rgba[i + c] * clear + 127) / 255));
    p[3] = 255;
  }
}

void FitPremultiplied(const std::uint8_t* rgba, int sourceWidth, int sourceHeight, int width, int height,
                      GLImage* out) {
  out->width = width;
  out->height = height;
  out->rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  if (sourceWidth == width && sourceHeight == height) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = rgba + static_cast<size_t>(height - 1 - y) * width * 4;
      std::uint8_t* o = &out->rgba[static_cast<size_t>(y) * width * 4];
      for (int x = 0; x < width; ++x, in += 4, o += 4) {
        const unsigned a = in[3];
        for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
        o[3] = static_cast<std::uint8_t>(a);
      }
    }
    return;
  }
  const double scale = std::min(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
  const FitRect fit = FitInside(sourceWidth, sourceHeight, width, height);
  const int fitWidth = fit.width, fitHeight = fit.height, left = fit.left, bottom = fit.bottom;
  auto premultiplied = [&](int x, int y, float* p) {
    const std::uint8_t* in = rgba + (static_cast<size_t>(y) * sourceWidth + x) * 4;
    const float a = in[3] / 255.0f;
    p[0] = in[0] * a;
    p[1] = in[1] * a;
    p[2] = in[2] * a;
    p[3] = in[3];
  };
  for (int y = 0; y < fitHeight; ++y) {
    // Row y of the fitted picture counts from the bottom; the source counts from the top.
    const double sy = std::clamp((fitHeight - 1 - y + 0.5) / scale - 0.5, 0.0, sourceHeight - 1.0);
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, sourceHeight - 1);
    const float fy = static_cast<float>(sy - y0);
    std::uint8_t* o = &out->rgba[(static_cast<size_t>(y + bottom) * width + left) * 4];
    for (int x = 0; x < fitWidth; ++x, o += 4) {
      const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, sourceWidth - 1.0);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, sourceWidth - 1);
      const float fx = static_cast<float>(sx - x0);
      float a[4], b[4], c[4], d[4];
      premultiplied(x0, y0, a);
      premultiplied(x1, y0, b);
      premultiplied(x0, y1, c);
      premultiplied(x1, y1, d);
      for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float low = c[k] + (d[k] - c[k]) * fx;
        o[k] = Byte(top + (low - top) * fy);
      }
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
    }
  }
}

void FlattenTopDown(const GLImage& image, const std::array<float, 3>& background, std::vector<std::uint8_t>* out) {
  out->resize(static_cast<size_t>(image.width) * image.height * 4);
  const float bg[3] = {background[0] * 255.0f, background[1] * 255.0f, background[2] * 255.0f};
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.At(0, image.height - 1 - y);
    std::uint8_t* o = &(*out)[static_cast<size_t>(y) * image.width * 4];
    for (int x = 0; x < image.width; ++x, in += 4, o += 4) {
      const float rest = 1.0f - in[3] / 255.0f;
      for (int c = 0; c < 3; ++c) o[c] = Byte(in[c] + bg[c] * rest);
      o[3] = 255;
    }
  }
}

void StraightTopDown(const GLImage& image, std::vector<std::uint8_t>* out) {
  out->resize(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.At(0, image.height - 1 - y);
    std::uint8_t* o = &(*out)[static_cast<size_t>(y) * image.width * 4];
    for (int x = 0; x < image.width; ++x, in += 4, o += 4) {
      const unsigned a = in[3];
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(a ? std::min(255u, (in[c] * 255u + a / 2) / a) : 0u);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
}

std::vector<std::uint8_t> ThumbnailTopDown(const GLImage& image, int width, int height) {
  std::vector<std::uint8_t> thumb(static_cast<size_t>(width) * height * 4);
  for (int ty = 0; ty < height; ++ty) {
    // Source rows [sy0, sy1) counted from the top.
    const int sy0 = ty * image.height / height;
    const int sy1 = std::max(sy0 + 1, (ty + 1) * image.height / height);
    for (int tx = 0; tx < width; ++tx) {
      const int sx0 = tx * image.width / width;
      const int sx1 = std::max(sx0 + 1, (tx + 1) * image.width / width);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy) {
        const std::uint8_t* in = image.At(sx0, image.height - 1 - sy);
        for (int sx = sx0; sx < sx1; ++sx, in += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += in[c];
        }
      }
      const unsigned count = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
      std::uint8_t* o = &thumb[(static_cast<size_t>(ty) * width + tx) * 4];
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return thumb;
}

}  // namespace zub::render
