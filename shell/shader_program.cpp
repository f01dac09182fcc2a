#include "shell/shader_program.h"

#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "platform/current_context.h"
#include "platform/debug_output.h"

namespace zub {
namespace {

std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    if (isProgram) {
      glGetProgramInfoLog(object, length, nullptr, log.data());
    } else {
      glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  }
  return log;
}

GLShader CompileStage(GLenum stage, std::string_view source) {
  GLShader shader(glCreateShader(stage));
  if (!shader) return shader;
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader.get(), 1, &text, &length);
  glCompileShader(shader.get());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    const char* prefix = stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
    platform::DebugOutput(prefix + InfoLog(shader.get(), false));
    shader.Reset();
  }
  return shader;
}

struct SharedEntry {
  const void* context;
  std::string vertexSource;
  std::string fragmentSource;
  GLProgram program;
  int references;
};

std::mutex gSharedMutex;
std::list<SharedEntry> gShared;  // a list: entries never move while referenced

}  // namespace

GLProgram CompileProgram(std::string_view vertexSource, std::string_view fragmentSource) {
  GLShader vertex = CompileStage(GL_VERTEX_SHADER, vertexSource);
  if (!vertex) return GLProgram();
  GLShader fragment = CompileStage(GL_FRAGMENT_SHADER, fragmentSource);
  if (!fragment) return GLProgram();
  GLProgram program(glCreateProgram());
  if (!program) return program;
  glAttachShader(program.get(), vertex.get());
  glAttachShader(program.get(), fragment.get());
  glLinkProgram(program.get());
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  glDetachShader(program.get(), vertex.get());
  glDetachShader(program.get(), fragment.get());
  if (ok != GL_TRUE) {
    platform::DebugOutput("Fragment Shader error: " + InfoLog(program.get(), true));
    program.Reset();
  }
  return program;
}

SharedProgram::SharedProgram(SharedProgram&& other) noexcept
    : program_(std::exchange(other.program_, 0)) {}

SharedProgram& SharedProgram::operator=(SharedProgram&& other) noexcept {
  if (this != &other) {
    Release();
    program_ = std::exchange(other.program_, 0);
  }
  return *this;
}

bool SharedProgram::Acquire(std::string_view vertexSource, std::string_view fragmentSource) {
  Release();
  const void* context = platform::CurrentContextKey();
  std::lock_guard<std::mutex> lock(gSharedMutex);
  for (SharedEntry& entry : gShared) {
    if (entry.context == context && entry.vertexSource == vertexSource &&
        entry.fragmentSource == fragmentSource) {
      ++entry.references;
      program_ = entry.program.get();
      return true;
    }
  }
  GLProgram program = CompileProgram(vertexSource, fragmentSource);
  if (!program) return false;
  program_ = program.get();
  gShared.push_back(SharedEntry{context, std::string(vertexSource), std::string(fragmentSource),
                                std::move(program), 1});
  return true;
}

void SharedProgram::Release() {
  if (program_ == 0) return;
  const void* context = platform::CurrentContextKey();
  std::lock_guard<std::mutex> lock(gSharedMutex);
  for (auto it = gShared.begin(); it != gShared.end(); ++it) {
    if (it->context == context && it->program.get() == program_) {
      if (--it->references == 0) gShared.erase(it);
      break;
    }
  }
  program_ = 0;
}

}  // namespace zub
