// Compiling and linking GL programs, and the process-wide list of linked effect programs that lets
// instances with identical sources in one context share one program.
#ifndef ZUB_SHELL_SHADER_PROGRAM_H
#define ZUB_SHELL_SHADER_PROGRAM_H

#include <string_view>

#include "shell/gl_objects.h"

namespace zub {

// Compiles both stages and links them. On failure writes "Vertex Shader error: " or
// "Fragment Shader error: " (link failures use the fragment wording) with the driver's log to the
// debugger output and returns an empty program; no GL object is left behind either way.
GLProgram CompileProgram(std::string_view vertexSource, std::string_view fragmentSource);

// A reference to a linked program shared by every holder with the same sources in the same context.
class SharedProgram {
 public:
  SharedProgram() = default;
  ~SharedProgram() { Release(); }
  SharedProgram(SharedProgram&& other) noexcept;
  SharedProgram& operator=(SharedProgram&& other) noexcept;
  SharedProgram(const SharedProgram&) = delete;
  SharedProgram& operator=(const SharedProgram&) = delete;

  // Finds a program of these sources in the current context or compiles one. False on failure.
  bool Acquire(std::string_view vertexSource, std::string_view fragmentSource);
  // Drops this reference; the last one deletes the program (the context must be current).
  void Release();
  GLuint get() const { return program_; }

 private:
  GLuint program_ = 0;
};

}  // namespace zub

#endif
