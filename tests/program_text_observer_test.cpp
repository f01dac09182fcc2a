// What the compatibility checks rest on: the program cache shows a tool each program's texts exactly as
// the driver gets them, and the headless host draws in a core-profile context of at least OpenGL 4.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shader_program.h"
#include "support/gl_probe.h"

namespace {

struct SeenTexts {
  std::string name, vertex, fragment;
  bool operator==(const SeenTexts& other) const {
    return name == other.name && vertex == other.vertex && fragment == other.fragment;
  }
};
std::vector<SeenTexts> gSeen;

void Record(std::string_view name, std::string_view vertex, std::string_view fragment) {
  gSeen.push_back({std::string(name), std::string(vertex), std::string(fragment)});
}

TEST(ProgramTextObserver, SeesTheTextsOfEachBuildHandedToTheDriver) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  const std::string vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const std::string shared = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.125, 0.5, 0.75, 1.0); }\n";
  const std::string direct = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.875, 0.5, 0.25, 1.0); }\n";
  gSeen.clear();
  zub::SetProgramTextObserver(Record);
  zub::SharedProgram first, second;
  const bool firstLinked = first.Acquire("observed probe", vertex, shared);
  // The same texts again in this context: the cache answers, nothing goes to the driver.
  const bool secondLinked = second.Acquire("observed probe again", vertex, shared);
  const zub::GLProgram compiled = zub::CompileProgram("observed direct probe", vertex, direct);
  zub::SetProgramTextObserver(nullptr);
  zub::SharedProgram unobserved;
  EXPECT_TRUE(unobserved.Acquire("unobserved probe", vertex, direct + "\n"));

  EXPECT_TRUE(firstLinked && secondLinked && compiled);
  const std::vector<SeenTexts> expected = {{"observed probe", vertex, shared},
                                           {"observed direct probe", vertex, direct}};
  EXPECT_EQ(gSeen, expected);
}

TEST(HeadlessHostContext, IsACoreProfileOfAtLeastOpenGL41) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 41) << major << "." << minor;
  EXPECT_EQ(profile, GL_CONTEXT_CORE_PROFILE_BIT);
}

}  // namespace
