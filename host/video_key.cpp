#include "host/video_key.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zub::host {

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

bool ParseFraction(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && *value > 0 && *value <= 1;
}

std::string Repeat(const std::string& filter, int times) {
  std::string chain;
  for (int i = 0; i < times; ++i) chain += "," + filter;
  return chain;
}

}  // namespace

bool ParseVideoKey(const std::string& text, VideoKey* key, std::string* error) {
  const size_t equals = text.find('=');
  const std::string kind = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
  *key = VideoKey();
  if (kind == "difference") {
    key->kind = VideoKey::Kind::Difference;
    if (equals != std::string::npos && !ParseFraction(value, &key->threshold)) {
      *error = "bad difference key threshold '" + value + "' (expected a number above 0 up to 1, e.g. 0.05)";
      return false;
    }
    return true;
  }
  if (kind == "chroma") {
    key->kind = VideoKey::Kind::Chroma;
    const size_t colon = value.find(':');
    std::string colour = value.substr(0, colon);
    if (colon != std::string::npos && !ParseFraction(value.substr(colon + 1), &key->similarity)) {
      *error = "bad chroma key similarity '" + value.substr(colon + 1) + "' (expected a number above 0 up to 1)";
      return false;
    }
    if (colour == "green" || colour.empty()) {
      key->colour = 0x00ff00;
    } else if (colour == "blue") {
      key->colour = 0x0000ff;
    } else {
      if (!colour.empty() && colour[0] == '#') colour = colour.substr(1);
      if (colour.size() > 2 && colour[0] == '0' && (colour[1] == 'x' || colour[1] == 'X')) colour = colour.substr(2);
      if (colour.size() != 6 || colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        *error = "bad chroma key colour '" + value.substr(0, colon) + "' (expected green, blue or #RRGGBB)";
        return false;
      }
      key->colour = static_cast<std::uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
    }
    return true;
  }
  *error = "unknown key '" + text + "' (valid: difference[=THRESHOLD], chroma=COLOUR[:SIMILARITY])";
  return false;
}

std::string KeyFilterGraph(const VideoKey& key, int height) {
  if (key.kind == VideoKey::Kind::Chroma) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(key.colour & 0xffffff));
    // The blend keeps the edges soft: a pixel near the similarity is partly transparent.
    return "[0:v]chromakey=color=" + std::string(colour) + ":similarity=" + Number(key.similarity) +
           ":blend=" + Number(std::max(0.02, key.similarity / 2)) + ",format=rgba[keyed]";
  }
  if (key.kind != VideoKey::Kind::Difference) return "";
  // The mean of the three channels' differences from the plate, ramped from the threshold to three times
  // it; one erosion drops the sensor's lone specks, the closing (dilations, then as many erosions) fills
  // the holes where a figure matches what is behind it, and the blur softens the edge.
  const double low = key.threshold * 255, high = low * 3;
  const int closing = std::max(2, static_cast<int>(std::lround(height / 45.0)));
  const std::string third = Number(1.0 / 3.0);
  std::string mix;
  for (const char* out : {"r", "g", "b"}) {
    for (const char* in : {"r", "g", "b"}) mix += std::string(mix.empty() ? "" : ":") + out + in + "=" + third;
  }
  // The clip's timestamps start at zero like the plate's: after a seek they start later, and the blend
  // would pair the plate's first frame with a copy of the clip's first.
  // The picture is converted to RGBA once, as an unkeyed clip is, so the keyed colour is the clip's own.
  return "[0:v]setpts=PTS-STARTPTS,format=rgba,split[picture][rgba];[rgba]format=gbrp[probe];"
         "[1:v]format=gbrp[plate];[probe][plate]blend=all_mode=difference:shortest=1,colorchannelmixer=" +
         mix + ",format=gray,lut=y='clip((val-" + Number(low) + ")*255/" + Number(high - low) + ",0,255)',erosion" +
         Repeat("dilation", closing + 1) + Repeat("erosion", closing) +
         ",gblur=sigma=" + Number(std::max(1.0, closing / 2.0)) +
         "[matte];[picture][matte]alphamerge,format=rgba[keyed]";
}

std::string PlateFilter(long long frames) {
  // tmedian gives one frame once it has a whole window of 2 * radius + 1, and none at all from fewer: up to
  // 31 frames spread evenly. `frames` is reckoned from a duration, and a seek can leave a frame or two
  // fewer, so the window leaves that margin.
  const long long usable = std::max(1LL, frames - std::max(2LL, frames / 10));
  const long long samples = std::clamp<long long>(usable, 1, 31);
  const long long radius = (samples - 1) / 2;
  const long long step = std::max(1LL, usable / std::max(1LL, 2 * radius + 1));
  std::string filter = "select='not(mod(n," + std::to_string(step) + "))'";
  if (radius > 0) filter += ",tmedian=radius=" + std::to_string(radius);
  return filter;
}

}  // namespace zub::host
