/*
 * Takes the input's alpha from a second source, and shows that alpha or warns when there is none.
 * Matte::Open makes the source and Start seeks and starts it at the render's size and rate. Apply
 * then pulls one matte frame per call and scales one input frame by it, so it must be called once
 * for each input frame, in order. The two free functions need no Matte.
 */
#include "tools/ffgl_render/matte.h"

#include <algorithm>

namespace zub::render {

std::unique_ptr<Matte> Matte::Open(const std::string& path, int startNumber, std::string* error) {
  if (!path.empty() && path[0] == ':') {
    *error = "--matte needs a file, not the built-in '" + path + "'";
    return nullptr;
  }
  auto source = OpenSource(path, startNumber, error);
  if (!source) {
    *error = "--matte: " + *error;
    return nullptr;
  }
  return std::unique_ptr<Matte>(new Matte(std::move(source)));
}

bool Matte::Start(int width, int height, double fps, double seek, long long frames, std::string* error) {
  // Seek runs before Start and is skipped at zero; the prefix goes in front of whatever the
  // failing call left in *error.
  if ((seek > 0 && !source_->Seek(seek, fps, error)) || !source_->Start(width, height, fps, frames, error)) {
    *error = "--matte: " + *error;
    return false;
  }
  return true;
}

bool Matte::Apply(host::GLImage* frame, long long index, std::string* error) {
  // An empty *error after a failed Next is read as the end of the matte, so the caller must pass
  // the string in empty.
  if (!source_->Next(&matte_, error)) {
    if (error->empty()) {
      *error =
          "the matte " + source_->Describe() + " ended after " + std::to_string(index) + " frames, before the input";
    }
    return false;
  }
  // Fitted the same way as the input, so pixel for pixel; premultiplied, so a grey matte's luma is its
  // colour and an alpha matte's alpha its fourth channel.
  const bool alpha = source_->HasAlpha();
  std::uint8_t* out = frame->rgba.data();
  const std::uint8_t* in = matte_.rgba.data();
  // The smaller size keeps the loop inside both buffers; pixels beyond a shorter matte stay as
  // they were.
  const size_t bytes = std::min(frame->rgba.size(), matte_.rgba.size());
  for (size_t i = 0; i < bytes; i += 4) {
    // The weights add up to 256, so white stays full: (255 * 256 + 128) >> 8 = 255.
    const unsigned coverage =
        alpha ? in[i + 3] : (in[i] * 54u + in[i + 1] * 183u + in[i + 2] * 19u + 128u) >> 8;  // BT.709 luma
    // Adding 127 rounds to nearest: 200 at coverage 128 gives 25727 / 255 = 100.
    for (int c = 0; c < 4; ++c) out[i + c] = static_cast<std::uint8_t>((out[i + c] * coverage + 127u) / 255u);
  }
  return true;
}

void ShowAlphaAsGrey(host::GLImage* frame) {
  for (size_t i = 0; i < frame->rgba.size(); i += 4) {
    // Alpha must be copied before the next line makes it opaque, or every pixel would turn white.
    frame->rgba[i] = frame->rgba[i + 1] = frame->rgba[i + 2] = frame->rgba[i + 3];
    frame->rgba[i + 3] = 255;
  }
}

std::string AlphaFeaturesWarning(const host::PluginHost& host,
                                 const std::vector<std::pair<ffgl::FFUInt32, float>>& values) {
  // Each parameter's value as the render sets it: its default unless `values` sets it.
  auto valueOf = [&](const host::ParameterInfo& p) {
    float value = p.defaultValue;
    for (const auto& [index, set] : values) {
      // No break here, so the last of several settings for one parameter wins.
      if (index == p.index) value = set;
    }
    return value;
  };
  auto labelOf = [&](const host::ParameterInfo& p) -> std::string {
    const float value = valueOf(p);
    for (size_t e = 0; e < p.optionValues.size() && e < p.optionLabels.size(); ++e) {
      if (p.optionValues[e] == value) return p.optionLabels[e];
    }
    return "";
  };
  bool debris = true;  // the amount, when the plugin has one, must be above nothing
  // A pass of its own, since Material may be listed before Debris.
  for (const host::ParameterInfo& p : host.parameters()) {
    if (p.name == "Debris" && valueOf(p) <= 0.001f) debris = false;
  }
  std::string asked;
  for (const host::ParameterInfo& p : host.parameters()) {
    std::string feature;
    if (p.name == "Scope" && labelOf(p) == "Person") feature = "Scope=Person";
    if (p.name == "Material" && p.isOption() && debris && labelOf(p) != "None") {
      feature = "debris (Material=" + labelOf(p) + ")";
    }
    if (p.name == "Studio_3D" && valueOf(p) > 0) feature = "the Studio 3D outline";
    if (!feature.empty()) asked += (asked.empty() ? "" : ", ") + feature;
  }
  if (asked.empty()) return "";
  return "warning: " + asked +
         " follow the input's alpha, and this input has none (every pixel counts as the person); "
         "add --key difference (still camera), --key chroma=green (a screen) or --matte FILE, and see it with "
         "--view matte";
}

}  // namespace zub::render
