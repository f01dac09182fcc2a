// Compiling and linking GL programs, and the process-wide cache of linked programs that lets
// instances with identical sources in one context share one program (and one failure).
#ifndef ZUB_SHELL_SHADER_PROGRAM_H
#define ZUB_SHELL_SHADER_PROGRAM_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gl_objects.h"

namespace zub {

// Compiles both stages and links them. On failure writes "Vertex Shader error: " or
// "Fragment Shader error: " (link failures use the fragment wording), the program's name, the
// driver's log and the numbered source lines the log points at to the debugger output, and returns
// an empty program; no GL object is left behind either way.
GLProgram CompileProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);

// Called with the name and both stage texts of every program this process hands to the driver, as
// the driver gets them (for tools that check the texts with another compiler). None unless set.
using ProgramTextObserver = void (*)(std::string_view name, std::string_view vertexSource,
                                     std::string_view fragmentSource);
void SetProgramTextObserver(ProgramTextObserver observer);

// The lines of `source` that a driver log refers to ("0:533(12): error", "0(533) : error",
// "ERROR: 0:533:"), each with two lines of context, numbered from 1; the whole source numbered when
// the log names no line.
std::string NumberedSourceExcerpt(std::string_view source, std::string_view driverLog);

// Every active uniform of a linked program and its location, read once when the program is linked.
class UniformTable {
 public:
  void Read(GLuint program);
  // -1 for a name the program does not use, as GL answers.
  GLint Find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, GLint>> entries_;  // sorted by name
};

struct SharedProgramEntry;

// A reference to a linked program shared by every holder with the same sources in the same context.
class SharedProgram {
 public:
  SharedProgram() = default;
  ~SharedProgram() { Release(); }
  SharedProgram(SharedProgram&& other) noexcept;
  SharedProgram& operator=(SharedProgram&& other) noexcept;
  SharedProgram(const SharedProgram&) = delete;
  SharedProgram& operator=(const SharedProgram&) = delete;

  // Finds a program of these sources in the current context or compiles one. False on failure; a
  // text that failed once in this context fails again at once, without compiling or reporting.
  bool Acquire(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  // Like Acquire, but does not wait for a driver that compiles in the background: the program may
  // still be building when this returns (Poll says when it is linked). False on a known failure.
  bool Request(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  enum class Status { Building, Linked, Failed };
  // Building while the driver still works on it. The first call after it is done checks the compile
  // and link (a failure is reported as Acquire reports it, and drops this reference).
  Status Poll();
  // Drops this reference; the last one deletes the program (the context must be current).
  void Release();
  GLuint get() const;
  // The uniform's location, found when the program was linked; -1 when absent or not acquired.
  GLint Location(std::string_view uniform) const;

 private:
  SharedProgramEntry* entry_ = nullptr;
};

}  // namespace zub

#endif
