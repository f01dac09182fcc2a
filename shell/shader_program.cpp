#include "shell/shader_program.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <list>
#include <mutex>
#include <set>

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

void ReportFailure(const char* prefix, std::string_view name, const std::string& log, std::string_view source) {
  std::string message = prefix;
  message += "program \"";
  message += name;
  message += "\": ";
  message += log;
  if (!message.empty() && message.back() != '\n') message += '\n';
  message += NumberedSourceExcerpt(source, log);
  platform::DebugOutput(message);
}

GLShader CompileStage(GLenum stage, std::string_view name, std::string_view source) {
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
    ReportFailure(prefix, name, InfoLog(shader.get(), false), source);
    shader.Reset();
  }
  return shader;
}

// The number after `at` in `log` when it starts with digits.
bool ReadNumber(std::string_view log, std::size_t at, int* number) {
  if (at >= log.size()) return false;
  const auto result = std::from_chars(log.data() + at, log.data() + log.size(), *number);
  return result.ec == std::errc() && *number > 0;
}

// Source line numbers a driver log points at: "0:N(" and "0:N:" (Mesa, Intel, AMD), "0(N)" (NVIDIA).
std::set<int> LinesNamedIn(std::string_view log) {
  std::set<int> lines;
  for (std::size_t at = log.find("0:"); at != std::string_view::npos; at = log.find("0:", at + 1)) {
    int line = 0;
    if ((at == 0 || !std::isdigit(static_cast<unsigned char>(log[at - 1]))) && ReadNumber(log, at + 2, &line)) {
      lines.insert(line);
    }
  }
  for (std::size_t at = log.find("0("); at != std::string_view::npos; at = log.find("0(", at + 1)) {
    int line = 0;
    if ((at == 0 || !std::isdigit(static_cast<unsigned char>(log[at - 1]))) && ReadNumber(log, at + 2, &line)) {
      lines.insert(line);
    }
  }
  return lines;
}

}  // namespace

std::string NumberedSourceExcerpt(std::string_view source, std::string_view driverLog) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= source.size();) {
    const std::size_t end = std::min(source.find('\n', start), source.size());
    lines.push_back(source.substr(start, end - start));
    start = end + 1;
  }
  const std::set<int> named = LinesNamedIn(driverLog);
  std::set<int> shown;
  for (int line : named) {
    for (int i = std::max(1, line - 2); i <= line + 2 && i <= static_cast<int>(lines.size()); ++i) shown.insert(i);
  }
  if (shown.empty()) {
    for (int i = 1; i <= static_cast<int>(lines.size()); ++i) shown.insert(i);
  }
  std::string text;
  int previous = 0;
  for (int line : shown) {
    if (previous != 0 && line != previous + 1) text += "   ...\n";
    char number[16];
    std::snprintf(number, sizeof number, "%c%5d: ", named.count(line) ? '>' : ' ', line);
    text += number;
    text += lines[static_cast<std::size_t>(line - 1)];
    text += '\n';
    previous = line;
  }
  return text;
}

GLProgram CompileProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  GLShader vertex = CompileStage(GL_VERTEX_SHADER, name, vertexSource);
  if (!vertex) return GLProgram();
  GLShader fragment = CompileStage(GL_FRAGMENT_SHADER, name, fragmentSource);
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
    ReportFailure("Fragment Shader error: ", name, InfoLog(program.get(), true), fragmentSource);
    program.Reset();
  }
  return program;
}

void UniformTable::Read(GLuint program) {
  entries_.clear();
  GLint count = 0;
  GLint longest = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  std::string name(static_cast<std::size_t>(std::max(longest, 1)), '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), longest, &length, &size, &type, name.data());
    std::string uniform(name.data(), static_cast<std::size_t>(length));
    // An array is listed as "name[0]"; callers ask for its first element by the plain name.
    if (uniform.size() > 3 && uniform.compare(uniform.size() - 3, 3, "[0]") == 0) uniform.resize(uniform.size() - 3);
    const GLint location = glGetUniformLocation(program, uniform.c_str());
    if (location >= 0) entries_.emplace_back(std::move(uniform), location);
  }
  std::sort(entries_.begin(), entries_.end());
}

GLint UniformTable::Find(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  return it != entries_.end() && it->first == name ? it->second : -1;
}

struct SharedProgramEntry {
  const void* context;
  std::string vertexSource;
  std::string fragmentSource;
  GLProgram program;  // empty: this text failed to compile or link in this context
  UniformTable uniforms;
  int references;
};

namespace {

std::mutex gSharedMutex;
std::list<SharedProgramEntry> gShared;  // a list: entries never move while referenced

}  // namespace

SharedProgram::SharedProgram(SharedProgram&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}

SharedProgram& SharedProgram::operator=(SharedProgram&& other) noexcept {
  if (this != &other) {
    Release();
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

bool SharedProgram::Acquire(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  Release();
  const void* context = platform::CurrentContextKey();
  std::lock_guard<std::mutex> lock(gSharedMutex);
  for (SharedProgramEntry& entry : gShared) {
    if (entry.context == context && entry.vertexSource == vertexSource && entry.fragmentSource == fragmentSource) {
      if (!entry.program) return false;  // failed before in this context: not compiled again
      ++entry.references;
      entry_ = &entry;
      return true;
    }
  }
  GLProgram program = CompileProgram(name, vertexSource, fragmentSource);
  // A failure is kept (without a program) for as long as the process lives, so later instances
  // answer at once instead of stalling the host with the same compile.
  SharedProgramEntry& entry = gShared.emplace_back(
      SharedProgramEntry{context, std::string(vertexSource), std::string(fragmentSource), std::move(program), {}, 0});
  if (!entry.program) return false;
  entry.uniforms.Read(entry.program.get());
  entry.references = 1;
  entry_ = &entry;
  return true;
}

void SharedProgram::Release() {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (--entry_->references == 0) {
    gShared.remove_if([this](const SharedProgramEntry& entry) { return &entry == entry_; });
  }
  entry_ = nullptr;
}

GLuint SharedProgram::get() const {
  return entry_ ? entry_->program.get() : 0;
}

GLint SharedProgram::Location(std::string_view uniform) const {
  return entry_ ? entry_->uniforms.Find(uniform) : -1;
}

}  // namespace zub
