#include "pipeline/render_scale.h"

#include <algorithm>
#include <cmath>

namespace zub {
namespace {

constexpr double kAutoPixels = 3840.0 * 2160.0;

int ScaledSize(int size, double scale) {
  return std::max(16, static_cast<int>(std::lround(size * scale)));
}

}  // namespace

RenderScale ChooseRenderScale(std::optional<float> setting, int outputWidth, int outputHeight) {
  double scale = 1.0;
  const long choice = setting && std::isfinite(*setting) ? std::lround(*setting) : 0;
  if (choice == 1) {
    scale = 1.0;
  } else if (choice == 2) {
    scale = 0.75;
  } else if (choice == 3) {
    scale = 0.5;
  } else {
    const double pixels = static_cast<double>(outputWidth) * outputHeight;
    if (pixels > 1.0) {
      const double c = std::sqrt(kAutoPixels / pixels);
      scale = c < 0.92 ? c : 1.0;  // never a scale between 0.92 and 1
    }
  }
  RenderScale result;
  result.scale = scale;
  result.width = ScaledSize(outputWidth, scale);
  result.height = ScaledSize(outputHeight, scale);
  return result;
}

}  // namespace zub
