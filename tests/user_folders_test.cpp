// The documents folder on Linux: an exported XDG_DOCUMENTS_DIR, else the one the desktop keeps in
// user-dirs.dirs (where a German desktop names it "Dokumente"), else ~/Documents.
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/host_support.h"

namespace {

// Sets or removes one environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Case {
  const char* what;
  const char* exported;  // XDG_DOCUMENTS_DIR, or null
  bool configHome;       // XDG_CONFIG_HOME names the folder holding the file (else ~/.config holds it)
  const char* userDirs;  // the file's text, or null for no file
  const char* expected;  // "~" stands for HOME
};

const Case kCases[] = {
    {"a German desktop", nullptr, false,
     "# written by "
     "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
     "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
     "~/Dokumente"},
    {"the file under XDG_CONFIG_HOME", nullptr, true, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "~/Dokumente"},
    {"an absolute path with a blank, indented, the last line counting", nullptr, false,
     "XDG_DOCUMENTS_DIR=\"/srv/old\"\n  XDG_DOCUMENTS_DIR=\"/srv/Meine Dokumente\"  # moved\n", "/srv/Meine Dokumente"},
    {"unquoted, as the shell also reads it", nullptr, false, "XDG_DOCUMENTS_DIR=$HOME/Docs\n", "~/Docs"},
    {"a relative path is no folder", nullptr, false, "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", "~/Documents"},
    {"no file", nullptr, false, nullptr, "~/Documents"},
    {"an exported variable comes first", "/exported/docs", false, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
     "/exported/docs"},
};

TEST(UserFolders, DocumentsFolderFollowsTheDesktopsUserDirs) {
  char pattern[] = "/tmp/zub_folders_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (const Case& c : kCases) {
    const std::string home = root + "/home" + std::to_string(&c - kCases);
    const std::string config = c.configHome ? root + "/config" + std::to_string(&c - kCases) : home + "/.config";
    ASSERT_EQ(zub::test::RunCommand("mkdir -p '" + config + "'"), 0);
    if (c.userDirs) std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable configVariable("XDG_CONFIG_HOME",
                                        c.configHome ? std::optional<std::string>(config) : std::nullopt);
    const ScopedVariable exported("XDG_DOCUMENTS_DIR",
                                  c.exported ? std::optional<std::string>(c.exported) : std::nullopt);
    std::string expected = c.expected;
    if (expected[0] == '~') expected.replace(0, 1, home);
    EXPECT_EQ(zub::platform::DocumentsFolder(), expected) << c.what;
  }
  zub::test::RunCommand("rm -rf '" + root + "'");
}

}  // namespace
