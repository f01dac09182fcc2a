// The internal size the main pass draws at: full size up to about 9.8 million output pixels, above
// that about 3840 x 2160 pixels' worth, or a fixed 75% / 50% when the user asks.
#ifndef ZUB_PIPELINE_RENDER_SCALE_H
#define ZUB_PIPELINE_RENDER_SCALE_H

#include <optional>

namespace zub {

struct RenderScale {
  double scale = 1.0;
  int width = 16;  // max(16, round(output width x scale))
  int height = 16;
  bool BelowFull() const { return scale < 0.999; }
};

// `setting` is the value of "Render_Scale" (0 Auto, 1 Full, 2 75%, 3 50%); absent means Auto.
RenderScale ChooseRenderScale(std::optional<float> setting, int outputWidth, int outputHeight);

}  // namespace zub

#endif
