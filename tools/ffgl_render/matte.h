// The input's alpha as the host hands it to the plugin: from a second input (--matte), shown as grey
// instead of the effect (--view matte), and a warning when the features that follow it would see none.
#ifndef ZUB_TOOLS_FFGL_RENDER_MATTE_H
#define ZUB_TOOLS_FFGL_RENDER_MATTE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "tools/ffgl_render/frame_source.h"

namespace zub::render {

// A second input, frame for frame with the first: its alpha when it has an alpha channel, else its luma.
class Matte {
 public:
  // Opens `path` like -i opens an input. Null with a one-line reason.
  static std::unique_ptr<Matte> Open(const std::string& path, int startNumber, std::string* error);
  // Seeks and starts it like the input; false with a reason.
  bool Start(int width, int height, double fps, double seek, long long frames, std::string* error);
  // Multiplies the premultiplied `frame` by the matte's next frame; false with a reason when the matte ended
  // before the input.
  bool Apply(host::GLImage* frame, long long index, std::string* error);
  std::string Finish() { return source_->Finish(); }

 private:
  explicit Matte(std::unique_ptr<FrameSource> source) : source_(std::move(source)) {}
  std::unique_ptr<FrameSource> source_;
  host::GLImage matte_;
};

// The frame's alpha as opaque grey (premultiplied, rows as they are).
void ShowAlphaAsGrey(host::GLImage* frame);

// "" or a warning naming the features among `values` (set on top of the defaults) that follow the input's
// alpha: "Scope" "Person", debris ("Material" other than "None"), "Studio 3D".
std::string AlphaFeaturesWarning(const host::PluginHost& host,
                                 const std::vector<std::pair<ffgl::FFUInt32, float>>& values);

}  // namespace zub::render

#endif
