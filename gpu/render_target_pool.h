// Full-size working targets shared by every instance of one GL context: instances that ask for the
// same size in the same context hold the same target, counted by reference.
#ifndef ZUB_GPU_RENDER_TARGET_POOL_H
#define ZUB_GPU_RENDER_TARGET_POOL_H

#include "gpu/render_target.h"

namespace zub {

struct PoolEntry;

// One instance's hold on a pool entry (the render-scale target, the effect image target).
class PoolSlot {
 public:
  PoolSlot() = default;
  ~PoolSlot() { Release(); }
  PoolSlot(const PoolSlot&) = delete;
  PoolSlot& operator=(const PoolSlot&) = delete;

  // An RGBA8 target of this size in the current context: the one held already, a shared one, or a
  // new one. False when none could be made; the slot is then empty.
  bool Acquire(int width, int height);
  // Lets go of the entry; the last holder releases its target (its context must be current).
  void Release();

  const RenderTarget* target() const;
  int ReferenceCount() const;

 private:
  PoolEntry* entry_ = nullptr;
};

}  // namespace zub

#endif
