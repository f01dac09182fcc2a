// Counts the GL calls made through the entry points of platform/gl_api.h in this process (the framework
// linked into the test binary, not a plugin library with entry points of its own): while a counter
// lives, every entry point goes through a wrapper that counts the call and makes it.
#ifndef ZUB_TESTS_SUPPORT_GL_CALL_COUNTER_H
#define ZUB_TESTS_SUPPORT_GL_CALL_COUNTER_H

#include <string>

namespace zub::test {

class ScopedGLCallCounter {
 public:
  ScopedGLCallCounter();  // counts from zero
  ~ScopedGLCallCounter();
  ScopedGLCallCounter(const ScopedGLCallCounter&) = delete;
  ScopedGLCallCounter& operator=(const ScopedGLCallCounter&) = delete;

  // Calls so far, of every entry point or of the one named ("glIsEnabledi").
  long Calls() const;
  long Calls(const std::string& name) const;
  // "glName N" per entry point called, one a line.
  std::string Listing() const;
};

}  // namespace zub::test

#endif
