// Keys made by ffmpeg's own filters in the decoding child, whose matte becomes the frames' alpha: a
// colour key for green and blue screens, and a difference key for still-camera footage that compares
// every frame with a background plate, the per-pixel median of frames spread over the clip (so a
// person who is in every frame but never in the same place leaves no trace in it).
#ifndef ZUB_HOST_VIDEO_KEY_H
#define ZUB_HOST_VIDEO_KEY_H

#include <cstdint>
#include <string>

namespace zub::host {

struct VideoKey {
  enum class Kind { None, Chroma, Difference };
  Kind kind = Kind::None;
  std::uint32_t colour = 0x00ff00;  // chroma: the screen's colour, 0xRRGGBB
  double similarity = 0.2;          // chroma: how far from the colour still keys out (ffmpeg's chromakey, 0..1)
  double threshold = 0.05;          // difference: mean channel difference (0..1) up to which a pixel is background
  std::string plate;                // difference: where to keep the background plate (a PNG) once made, so a
                                    // clip decoded again (a loop) reuses it; "" = made for each decoding
};

// "difference", "difference=0.08", "chroma=green", "chroma=#00B140:0.25" ("blue" too); false with a reason.
bool ParseVideoKey(const std::string& text, VideoKey* key, std::string* error);

// The filter graph from [0:v] (and, for the difference key, the plate as [1:v]) to [keyed]: RGBA whose
// alpha is the key's matte. `height` sizes the difference key's hole filling and edge softening.
std::string KeyFilterGraph(const VideoKey& key, int height);

// The filter that makes the difference key's plate from a clip of about `frames` frames: the per-pixel
// median of up to 31 frames spread evenly over all but its last tenth (at least two frames), in case it is
// shorter than reckoned (its first output frame).
std::string PlateFilter(long long frames);

}  // namespace zub::host

#endif
