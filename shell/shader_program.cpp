#include "shell/shader_program.h"

#include <algorithm>
#include <atomic>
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

// The shader's compile status, reporting a failure with the stage's wording.
bool StageCompiled(const GLShader& shader, GLenum stage, std::string_view name, std::string_view source) {
  if (!shader) return false;
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return true;
  const char* prefix = stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
  ReportFailure(prefix, name, InfoLog(shader.get(), false), source);
  return false;
}

GLShader StartStage(GLenum stage, std::string_view source) {
  GLShader shader(glCreateShader(stage));
  if (!shader) return shader;
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader.get(), 1, &text, &length);
  glCompileShader(shader.get());
  return shader;
}

bool HasExtension(std::string_view wanted) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && wanted == name) return true;
  }
  return false;
}

// Whether the current context can say if a compile is done without waiting for it.
bool CompletionQueryable() {
  return HasExtension("GL_KHR_parallel_shader_compile") || HasExtension("GL_ARB_parallel_shader_compile");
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

namespace {

std::atomic<ProgramTextObserver> gTextObserver{nullptr};

// A compile and link handed to the driver, whose outcome has not been asked for yet.
struct ProgramBuild {
  GLShader vertex;
  GLShader fragment;
  GLProgram program;
  bool completionQueryable = false;  // the context can tell when the driver is done without waiting
};

// Starts compiling and linking without asking for any result, so a driver that compiles in the
// background (GL_KHR_parallel_shader_compile, GL_ARB_parallel_shader_compile) returns at once.
ProgramBuild StartProgramBuild(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  if (const ProgramTextObserver observer = gTextObserver.load()) observer(name, vertexSource, fragmentSource);
  ProgramBuild build;
  build.vertex = StartStage(GL_VERTEX_SHADER, vertexSource);
  build.fragment = StartStage(GL_FRAGMENT_SHADER, fragmentSource);
  if (!build.vertex || !build.fragment) return build;
  build.program = GLProgram(glCreateProgram());
  if (!build.program) return build;
  glAttachShader(build.program.get(), build.vertex.get());
  glAttachShader(build.program.get(), build.fragment.get());
  glLinkProgram(build.program.get());
  build.completionQueryable = CompletionQueryable();
  return build;
}

// True when finishing the build will not wait for the driver.
bool ProgramBuildDone(const ProgramBuild& build) {
  if (!build.program || !build.completionQueryable) return true;
  GLint done = GL_TRUE;
  glGetProgramiv(build.program.get(), GL_COMPLETION_STATUS_KHR, &done);
  return done == GL_TRUE;
}

// The compile and link results of a started build, reported as CompileProgram reports them.
GLProgram FinishProgramBuild(std::string_view name, ProgramBuild build, std::string_view vertexSource,
                             std::string_view fragmentSource) {
  if (!StageCompiled(build.vertex, GL_VERTEX_SHADER, name, vertexSource)) return GLProgram();
  if (!StageCompiled(build.fragment, GL_FRAGMENT_SHADER, name, fragmentSource)) return GLProgram();
  GLProgram program = std::move(build.program);
  if (!program) return program;
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  glDetachShader(program.get(), build.vertex.get());
  glDetachShader(program.get(), build.fragment.get());
  if (ok != GL_TRUE) {
    ReportFailure("Fragment Shader error: ", name, InfoLog(program.get(), true), fragmentSource);
    program.Reset();
  }
  return program;
}

}  // namespace

void SetProgramTextObserver(ProgramTextObserver observer) {
  gTextObserver.store(observer);
}

GLProgram CompileProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  return FinishProgramBuild(name, StartProgramBuild(name, vertexSource, fragmentSource), vertexSource, fragmentSource);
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
  std::string name;
  std::string vertexSource;
  std::string fragmentSource;
  GLProgram program;  // empty: this text failed to compile or link in this context
  UniformTable uniforms;
  int references;
  ProgramBuild build;  // while the driver still builds the program
  bool building;
};

namespace {

std::mutex gSharedMutex;
std::list<SharedProgramEntry> gShared;  // a list: entries never move while referenced

// Checks a build the driver has finished: the entry then holds its program and uniforms, or is kept
// without a program as the failure of its text.
void FinishEntry(SharedProgramEntry& entry) {
  entry.program = FinishProgramBuild(entry.name, std::move(entry.build), entry.vertexSource, entry.fragmentSource);
  entry.build = ProgramBuild{};
  entry.building = false;
  if (entry.program) entry.uniforms.Read(entry.program.get());
}

// The entry of these sources in the current context; a new one, its build started, when there is none.
SharedProgramEntry& FindOrStartEntry(std::string_view name, std::string_view vertexSource,
                                     std::string_view fragmentSource) {
  const void* context = platform::CurrentContextKey();
  for (SharedProgramEntry& entry : gShared) {
    if (entry.context == context && entry.vertexSource == vertexSource && entry.fragmentSource == fragmentSource) {
      return entry;
    }
  }
  // A failure is kept (without a program) for as long as the process lives, so later instances
  // answer at once instead of stalling the host with the same compile.
  return gShared.emplace_back(SharedProgramEntry{context,
                                                 std::string(name),
                                                 std::string(vertexSource),
                                                 std::string(fragmentSource),
                                                 GLProgram(),
                                                 {},
                                                 0,
                                                 StartProgramBuild(name, vertexSource, fragmentSource),
                                                 true});
}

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
  if (!Request(name, vertexSource, fragmentSource)) return false;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (entry_->building) FinishEntry(*entry_);
  if (entry_->program) return true;
  --entry_->references;
  entry_ = nullptr;
  return false;
}

bool SharedProgram::Request(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  Release();
  std::lock_guard<std::mutex> lock(gSharedMutex);
  SharedProgramEntry& entry = FindOrStartEntry(name, vertexSource, fragmentSource);
  if (!entry.building && !entry.program) return false;  // failed before in this context: not compiled again
  ++entry.references;
  entry_ = &entry;
  return true;
}

SharedProgram::Status SharedProgram::Poll() {
  if (!entry_) return Status::Failed;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (entry_->building) {
    if (!ProgramBuildDone(entry_->build)) return Status::Building;
    FinishEntry(*entry_);
  }
  if (entry_->program) return Status::Linked;
  --entry_->references;
  entry_ = nullptr;
  return Status::Failed;
}

void SharedProgram::Release() {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // The last reference deletes the program (or abandons its build); a failure stays remembered.
  if (--entry_->references == 0 && (entry_->program || entry_->building)) {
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
