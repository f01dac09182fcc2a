// Built-in inputs that need no file. The performer: a keyed figure (head, torso, swinging arms and legs)
// with a clean alpha matte on a transparent background, on a 6-second loop: it walks right, jumps, runs
// and stops dead, waves, and walks back. The test card: a still disc figure over a half-transparent
// gradient.
#ifndef ZUB_TOOLS_FFGL_RENDER_PERFORMER_H
#define ZUB_TOOLS_FFGL_RENDER_PERFORMER_H

#include "host/host_gl.h"

namespace zub::render {

// Seconds of one loop of the performer.
constexpr double kPerformerLoop = 6.0;

// The performer at `seconds`, premultiplied, rows bottom-up, into `out` (storage reused).
void DrawPerformer(double seconds, int width, int height, host::GLImage* out);

// The test card, premultiplied, rows bottom-up.
host::GLImage TestCard(int width, int height);

}  // namespace zub::render

#endif
