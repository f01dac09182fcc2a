// The performance log and the pass timers, in a child process each (they read the environment and
// keep process-wide state): which folder the log goes to, its lines checked field by field against the
// written widths, the marker switching it off, the file handling that refuses a planted link and
// stops at the size cap, and the timers' report next to a host's own elapsed-time query.
#include "pipeline/perf_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/capped_append.h"
#include "support/host_support.h"

namespace {

// The written line, "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms
// (max %5.2f)", piece by piece: the texts between the fields, and each field at its width, its side and
// its decimals. A number narrower than its width is padded with blanks on the other side to exactly that
// width; a wider one (a GPU time of seconds) stands unpadded.
enum class FieldKind { kText, kDate, kName, kNumber };
struct LinePiece {
  FieldKind kind;
  const char* text;  // kText only
  int width = 0;
  bool left = false;  // padded on the right ("%-")
  int decimals = 0;
};
const LinePiece kLinePieces[] = {
    {FieldKind::kDate, nullptr, 19},
    {FieldKind::kText, "  "},
    {FieldKind::kName, nullptr, 16, true},
    {FieldKind::kText, "  "},
    {FieldKind::kNumber, nullptr, 5},
    {FieldKind::kText, "x"},
    {FieldKind::kNumber, nullptr, 5, true},
    {FieldKind::kText, " scale "},
    {FieldKind::kNumber, nullptr, 3},
    {FieldKind::kText, "%  "},
    {FieldKind::kNumber, nullptr, 5, false, 1},
    {FieldKind::kText, " fps  gpu "},
    {FieldKind::kNumber, nullptr, 6, false, 2},
    {FieldKind::kText, " ms (max "},
    {FieldKind::kNumber, nullptr, 6, false, 2},
    {FieldKind::kText, ")  cpu "},
    {FieldKind::kNumber, nullptr, 5, false, 2},
    {FieldKind::kText, " ms (max "},
    {FieldKind::kNumber, nullptr, 5, false, 2},
    {FieldKind::kText, ")"},
};

// A line may end in "  N skipped while the log was locked": the lines not written before it.
struct LogLine {
  std::string name;
  int width, height;
  double scale, fps, gpu, gpuMax, cpu, cpuMax;
  int skipped = 0;
};

// The field of `piece` at `at` in `line` (its blanks and its text), or empty when the line has none there.
std::string ReadField(const std::string& line, std::size_t at, const LinePiece& piece) {
  const auto width = static_cast<std::size_t>(piece.width);
  if (piece.kind == FieldKind::kDate) {
    const std::string date = line.substr(at, width);
    return std::regex_match(date, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")) ? date : "";
  }
  if (piece.kind == FieldKind::kName) {
    const std::string name = line.substr(at, width);
    return name.size() == width && name.front() != ' ' ? name : "";
  }
  // A number: optional minus, digits, exactly its decimals; blanks on the padded side up to the width.
  std::smatch m;
  const std::string rest = line.substr(at);
  const std::string number = "-?\\d+" + (piece.decimals > 0 ? "\\.\\d{" + std::to_string(piece.decimals) + "}" : "");
  if (!std::regex_search(rest, m, std::regex(piece.left ? "^(" + number + ")( *)" : "^( *)(" + number + ")")))
    return "";
  const std::size_t digits = m[piece.left ? 1 : 2].length(), blanks = m[piece.left ? 2 : 1].length();
  const std::size_t padding = digits < width ? width - digits : 0;
  if (blanks < padding || (!piece.left && blanks != padding)) return "";
  return rest.substr(0, digits + padding);
}

// The fields of one line in order, or `why` it is not a line of the written format.
bool SplitLine(const std::string& line, std::vector<std::string>* fields, std::string* why) {
  std::size_t at = 0;
  for (const LinePiece& piece : kLinePieces) {
    if (piece.kind == FieldKind::kText) {
      if (at > line.size() || line.compare(at, std::strlen(piece.text), piece.text) != 0) {
        *why = "'" + std::string(piece.text) + "' expected at column " + std::to_string(at);
        return false;
      }
      at += std::strlen(piece.text);
      continue;
    }
    const std::string field = at < line.size() ? ReadField(line, at, piece) : "";
    if (field.empty()) {
      *why = "no field " + std::to_string(piece.width) + " wide " + (piece.left ? "from the left" : "from the right") +
             " with " + std::to_string(piece.decimals) + " decimals at column " + std::to_string(at);
      return false;
    }
    fields->push_back(field);
    at += field.size();
  }
  if (at == line.size()) return true;
  const std::string rest = line.substr(at);
  std::smatch skipped;
  if (std::regex_match(rest, skipped, std::regex("  ([1-9]\\d*) skipped while the log was locked"))) {
    fields->push_back(skipped[1]);
    return true;
  }
  *why = "more after column " + std::to_string(at);
  return false;
}

std::vector<LogLine> ParseLines(const std::string& text, std::string* unparsed) {
  std::vector<LogLine> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    std::vector<std::string> f;
    std::string why;
    if (!SplitLine(line, &f, &why)) {
      *unparsed += line + " (" + why + ")\n";
      continue;
    }
    lines.push_back({f[1], std::stoi(f[2]), std::stoi(f[3]), std::stod(f[4]), std::stod(f[5]), std::stod(f[6]),
                     std::stod(f[7]), std::stod(f[8]), std::stod(f[9]), f.size() > 10 ? std::stoi(f[10]) : 0});
  }
  return lines;
}

// The check itself: a line printed with the written format passes; one field at another width, on the
// other side or with other decimals does not.
TEST(PerfLogLine, EachFieldIsCheckedAtItsWidthSideAndDecimals) {
  struct Format {
    const char* what;
    const char* format;
    bool passes;
  };
  const Format formats[] = {
      {"as written", "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)",
       true},
      {"height on the right",
       "%s  %-16s  %5dx%5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)", false},
      {"width on the left",
       "%s  %-16s  %-5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)", false},
      {"fps wider", "%s  %-16s  %5dx%-5d scale %3.0f%%  %6.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)",
       false},
      {"three decimals",
       "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.3f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)", false},
      {"name on the right",
       "%s  %16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)", false},
  };
  for (const Format& f : formats) {
    char line[256];
    std::snprintf(line, sizeof line, f.format, "2026-01-02 03:04:05", "Zub LedgerGrid", 64, 36, 100.0, 1.0, 0.25, 0.5,
                  3.25, 7.5);
    std::string unparsed;
    const std::vector<LogLine> lines = ParseLines(std::string(line) + "\n", &unparsed);
    EXPECT_EQ(lines.size(), f.passes ? 1u : 0u) << f.what << ": " << line << "\n" << unparsed;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

enum Folder { kDocuments, kOneDrive, kProfile, kPublic, kCurrentDirectory, kNowhere };

// Temporary folders for every candidate of the log, each with its ZubFX folder made.
class PerfLogFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zub_perf_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* folder :
         {"/docs", "/onedrive", "/onedrive/Documents", "/profile", "/profile/Documents", "/public", "/public/Documents",
          "/cwd", "/docs/ZubFX", "/onedrive/Documents/ZubFX", "/profile/Documents/ZubFX", "/public/Documents/ZubFX"}) {
      ASSERT_EQ(mkdir((root_ + folder).c_str(), 0700), 0) << folder;
    }
  }
  void TearDown() override { zub::test::RunCommand("rm -rf '" + root_ + "'"); }

  std::string FolderOf(Folder folder) const {
    static const char* const kFolders[] = {"/docs/ZubFX/", "/onedrive/Documents/ZubFX/", "/profile/Documents/ZubFX/",
                                           "/public/Documents/ZubFX/", "/cwd/"};
    return root_ + kFolders[folder];
  }
  std::string LogIn(Folder folder) const { return FolderOf(folder) + "perf.log"; }

  // Runs the child in the current-directory folder; answers its exit status, with what it printed.
  int RunFrames(const std::string& arguments, bool fxPerf, bool candidates = true, bool passTimes = false,
                std::string* output = nullptr) const {
    std::string command = "cd '" + root_ +
                          "/cwd' && env -u FX_PERF -u FX_PASS_TIMES -u XDG_DOCUMENTS_DIR -u HOME "
                          "-u OneDrive -u USERPROFILE -u PUBLIC";
    if (candidates) {
      command += " XDG_DOCUMENTS_DIR='" + root_ + "/docs' OneDrive='" + root_ + "/onedrive' USERPROFILE='" + root_ +
                 "/profile' PUBLIC='" + root_ + "/public'";
    }
    if (fxPerf) command += " FX_PERF=1";
    if (passTimes) command += " FX_PASS_TIMES=1";
    command += std::string(" '") + ZUB_PERF_FRAMES_PATH + "' " + arguments + " 2>&1";
    std::string printed;
    const int status = zub::test::RunCommand(command, &printed);
    if (output) *output = printed;
    return status;
  }

  void PlaceMarker(Folder folder) const { std::ofstream(FolderOf(folder) + "perf_on") << ""; }

  std::string root_;
};

// 12 frames 1.1 s apart: windows end after frames 5 (5.5 s) and 10 (11 s).
constexpr const char* kTwelveFrames = "12 1.1";

void ExpectWellFormed(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.name, "Zub LedgerGrid  ");
    EXPECT_EQ(line.width, 64);
    EXPECT_EQ(line.height, 36);
    EXPECT_EQ(line.scale, 100.0);
    // 5 or 6 frames over 5.5 s of stepped time and at most 0.05 s of real time in the last frame.
    EXPECT_GE(line.fps, 0.5);
    EXPECT_LE(line.fps, 1.2);
    EXPECT_GE(line.gpu, 0.0);
    EXPECT_GE(line.gpuMax, line.gpu);
    EXPECT_GT(line.cpu, 0.0);
    EXPECT_GE(line.cpuMax, line.cpu);
    // The child's log clock runs at most 50 ms within a frame: no frame's CPU time is longer.
    EXPECT_LE(line.cpuMax, 50.0);
  }
  // Its GPU time is real time, and the first frame builds the programs between its two timestamps: far
  // longer than the CPU time can be, so the two are not swapped.
  if (!lines.empty()) {
    EXPECT_GT(lines.front().gpuMax, 50.0);
  }
}

struct Placement {
  const char* what;
  bool fxPerf;
  bool candidates;
  Folder marker;    // kNowhere: none
  Folder expected;  // kNowhere: no log at all
};

class PerfLogPlacement : public PerfLogFolders, public ::testing::WithParamInterface<Placement> {};

TEST_P(PerfLogPlacement, WritesOneLinePerWindowNextToTheMarkerOrInTheFirstCandidate) {
  const Placement& c = GetParam();
  if (c.marker != kNowhere) PlaceMarker(c.marker);
  std::string printed;
  ASSERT_EQ(RunFrames(kTwelveFrames, c.fxPerf, c.candidates, false, &printed), 0) << printed;
  for (Folder folder : {kDocuments, kOneDrive, kProfile, kPublic, kCurrentDirectory}) {
    const std::string path = LogIn(folder);
    struct stat status;
    if (folder != c.expected) {
      EXPECT_NE(stat(path.c_str(), &status), 0) << "unexpected " << path;
      continue;
    }
    ASSERT_EQ(stat(path.c_str(), &status), 0) << "no " << path;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string unparsed;
    const std::vector<LogLine> lines = ParseLines(ReadFile(path), &unparsed);
    EXPECT_EQ(unparsed, "");
    EXPECT_EQ(lines.size(), 2u);
    ExpectWellFormed(lines);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switch, PerfLogPlacement,
    ::testing::Values(Placement{"MarkerUnderProfileWinsOverFxPerf", true, true, kProfile, kProfile},
                      Placement{"MarkerUnderOneDrive", false, true, kOneDrive, kOneDrive},
                      Placement{"FxPerfAloneUsesTheDocumentsFolder", true, true, kNowhere, kDocuments},
                      Placement{"FxPerfWithoutCandidatesUsesTheCurrentDirectory", true, false, kNowhere,
                                kCurrentDirectory},
                      Placement{"NeitherMarkerNorFxPerf", false, true, kNowhere, kNowhere}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.what); });

TEST_F(PerfLogFolders, RemovingTheMarkerStopsTheLines) {
  PlaceMarker(kProfile);
  // 25 frames 1.1 s apart; checks at frames 0, 3, 6, 9 and 12 (13.2 s), lines after frames 5 and 10. The marker
  // goes before frame 11, after the second line, and the check at frame 12 sees it gone: no line after.
  const std::string marker = FolderOf(kProfile) + "perf_on";
  std::string printed;
  ASSERT_EQ(RunFrames("25 1.1 --remove '" + marker + "' --at 11", false, true, false, &printed), 0) << printed;
  std::string unparsed;
  EXPECT_EQ(ParseLines(ReadFile(LogIn(kProfile)), &unparsed).size(), 2u);
  EXPECT_EQ(unparsed, "");
}

// Another process holds the log's lock from before the first frame until frame 12: the lines due after
// frames 5 and 10 are skipped without waiting (the holder still holds the lock when frame 12 comes), the
// line after frame 15 says so, and the one after frame 20 is an ordinary line again.
TEST_F(PerfLogFolders, AHeldLockSkipsLinesAndTheNextLineCountsThem) {
  PlaceMarker(kProfile);
  std::string printed;
  ASSERT_EQ(RunFrames("25 1.1 --hold-lock '" + LogIn(kProfile) + "' --release-at 12", false, true, false, &printed), 0)
      << printed;
  std::printf("%s", printed.c_str());
  std::string unparsed;
  const std::vector<LogLine> lines = ParseLines(ReadFile(LogIn(kProfile)), &unparsed);
  EXPECT_EQ(unparsed, "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].skipped, 2);
  EXPECT_EQ(lines[1].skipped, 0);
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.name, "Zub LedgerGrid  ");
    EXPECT_EQ(line.width, 64);
    EXPECT_GT(line.cpu, 0.0);
  }
}

TEST_F(PerfLogFolders, APlantedLinkIsRefusedAndItsTargetUntouched) {
  PlaceMarker(kProfile);
  const std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "victim\n";
  ASSERT_EQ(symlink(victim.c_str(), LogIn(kProfile).c_str()), 0);
  std::string printed;
  ASSERT_EQ(RunFrames("7 1.1", false, true, false, &printed), 0) << printed;  // one window
  EXPECT_EQ(ReadFile(victim), "victim\n");
  struct stat status;
  ASSERT_EQ(lstat(LogIn(kProfile).c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(PerfLogFolders, TheFileStopsAtItsCapWithOneClosingLine) {
  PlaceMarker(kProfile);
  // Room for one line and the closing line, not for two lines.
  const off_t start = static_cast<off_t>(zub::PerfLog::kFileCap) - 250;
  const int fd = open(LogIn(kProfile).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, start), 0);
  close(fd);
  std::string printed;
  ASSERT_EQ(RunFrames("21 1.1", false, true, false, &printed), 0) << printed;  // four windows
  const std::string text = ReadFile(LogIn(kProfile));
  ASSERT_LE(text.size(), zub::PerfLog::kFileCap);
  ASSERT_GT(text.size(), static_cast<std::size_t>(start));
  const std::string added = text.substr(static_cast<std::size_t>(start));
  const std::size_t firstEnd = added.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  std::string unparsed;
  EXPECT_EQ(ParseLines(added.substr(0, firstEnd + 1), &unparsed).size(), 1u) << added;
  EXPECT_EQ(added.substr(firstEnd + 1), "perf.log has reached its size limit of 8 MB: no further lines are written\n");
}

// Whatever is planted where the log goes, other than a regular file of ours with one name, is refused
// and left as it was.
TEST_F(PerfLogFolders, AppendRefusesEverythingButOurOwnRegularFile) {
  const std::string other = root_ + "/other.txt";
  std::ofstream(other) << "other\n";
  struct Planted {
    const char* what;
    int (*plant)(const std::string& path, const std::string& other);
  };
  const Planted cases[] = {
      {"a symbolic link",
       [](const std::string& path, const std::string& target) { return symlink(target.c_str(), path.c_str()); }},
      {"a hard link",
       [](const std::string& path, const std::string& target) { return link(target.c_str(), path.c_str()); }},
      {"a folder", [](const std::string& path, const std::string&) { return mkdir(path.c_str(), 0700); }},
      {"a FIFO", [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0600); }},
  };
  for (const Planted& c : cases) {
    const std::string path = FolderOf(kPublic) + "planted_" + std::to_string(&c - cases);
    ASSERT_EQ(c.plant(path, other), 0) << c.what;
    EXPECT_EQ(zub::platform::AppendCapped(path, "line\n", "closed\n", 1000), zub::platform::AppendResult::kRefused)
        << c.what;
  }
  EXPECT_EQ(ReadFile(other), "other\n");
  // Our own new file is made with mode 0600 and takes lines until the closing line must follow.
  const std::string own = FolderOf(kPublic) + "own.log";
  EXPECT_EQ(zub::platform::AppendCapped(own, "12345\n", "closed\n", 18), zub::platform::AppendResult::kWritten);
  EXPECT_EQ(zub::platform::AppendCapped(own, "12345\n", "closed\n", 18), zub::platform::AppendResult::kClosed);
  EXPECT_EQ(zub::platform::AppendCapped(own, "1\n", "closed\n", 18), zub::platform::AppendResult::kClosed);
  EXPECT_EQ(ReadFile(own), "12345\nclosed\n");
  struct stat status;
  ASSERT_EQ(stat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PerfLogFolders, PassTimesPrintEveryThirtyFramesBesideAHostElapsedTimeQuery) {
  std::string printed;
  // The child fails on any GL error left after a frame; the log's timestamps run too.
  ASSERT_EQ(RunFrames("31 1 --host-query", true, true, true, &printed), 0) << printed;
  const std::regex report(
      "passes ms: stab ([\\d.]+) fields ([\\d.]+) hist ([\\d.]+) pre ([\\d.]+) state ([\\d.]+) main ([\\d.]+) "
      "blit ([\\d.]+) debris ([\\d.]+)");
  int reports = 0;
  std::istringstream stream(printed);
  for (std::string line; std::getline(stream, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, report)) {
      ADD_FAILURE() << "unexpected output: " << line;
      continue;
    }
    ++reports;
    EXPECT_GT(std::stod(m[1]) + std::stod(m[2]) + std::stod(m[6]), 0.0) << line;
  }
  EXPECT_EQ(reports, 1);  // after frame 30, none in the 29 before
  std::string unparsed;
  // A window ends at the first frame 5 s after the last one ended: five or six windows in 30 s.
  const std::size_t lines = ParseLines(ReadFile(LogIn(kDocuments)), &unparsed).size();
  EXPECT_GE(lines, 5u);
  EXPECT_LE(lines, 6u);
}

// The host's locale, as a host with German menus sets it: built from the system's locale sources into a
// folder of the test's own (LOCPATH), so nothing on the machine changes. ISO-8859-1 builds in seconds;
// only its numbers matter here.
TEST_F(PerfLogFolders, NumbersKeepTheirDotInAHostsGermanLocale) {
  const std::string locales = root_ + "/locales";
  ASSERT_EQ(mkdir(locales.c_str(), 0700), 0);
  ASSERT_EQ(zub::test::RunCommand("localedef -i de_DE -f ISO-8859-1 '" + locales + "/de_DE.ISO-8859-1' 2>&1"), 0)
      << "needs localedef and the de_DE locale source (Debian's locales package)";
  ASSERT_EQ(setenv("LOCPATH", locales.c_str(), 1), 0);
  ASSERT_EQ(setenv("LC_ALL", "de_DE.ISO-8859-1", 1), 0);
  std::string printed;
  const int status = RunFrames("12 1.1 --host-locale", true, true, false, &printed);
  unsetenv("LOCPATH");
  unsetenv("LC_ALL");
  ASSERT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("host locale writes 0.5 as 0,5"), std::string::npos) << printed;
  const std::string text = ReadFile(LogIn(kDocuments));
  std::string unparsed;
  const std::vector<LogLine> lines = ParseLines(text, &unparsed);
  EXPECT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(unparsed, "");
  ExpectWellFormed(lines);
}

TEST_F(PerfLogFolders, PassTimesKeepOneSetOfQueriesPerContextAndDeleteItWithTheLastInstance) {
  std::string printed;
  ASSERT_EQ(RunFrames("--two-contexts 60", false, true, true, &printed), 0) << printed;
  const std::regex counted("live GL objects after (\\d+ pairs|both instances): (\\d+) (\\d+)");
  std::vector<std::pair<long, long>> during;
  std::optional<std::pair<long, long>> after;
  std::istringstream stream(printed);
  for (std::string line; std::getline(stream, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, counted)) continue;
    const std::pair<long, long> live{std::stol(m[2]), std::stol(m[3])};
    if (m[1] == "both instances") {
      after = live;
    } else {
      during.push_back(live);
    }
  }
  ASSERT_EQ(during.size(), 3u) << printed;
  // After 20, 40 and 60 pairs of frames each context holds the same objects: the queries are reused.
  EXPECT_EQ(during[1], during[0]) << printed;
  EXPECT_EQ(during[2], during[0]) << printed;
  ASSERT_TRUE(after.has_value()) << printed;
  EXPECT_EQ(after->first, 0) << printed;
  EXPECT_EQ(after->second, 0) << printed;
}

TEST_F(PerfLogFolders, ProcessesAppendingAtOnceStopAtTheCapWithOneClosingLine) {
  // Several processes append to one file until each is told it is closed, over many rounds: the cap,
  // one closing line and nothing after it must hold however their appends interleave.
  constexpr int kRounds = 100;
  constexpr int kProcesses = 4;
  constexpr std::uint64_t kCap = 1500;
  const std::string line(39, 'x');
  const std::string closing = "closed\n";
  int broken = 0;
  std::string example;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = FolderOf(kPublic) + "shared_" + std::to_string(round) + ".log";
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // A line that finds the lock held by another is tried again.
        for (auto result = zub::platform::AppendResult::kWritten;
             result == zub::platform::AppendResult::kWritten || result == zub::platform::AppendResult::kBusy;) {
          result = zub::platform::AppendCapped(path, line + "\n", closing, kCap);
        }
        _exit(0);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    const std::string text = ReadFile(path);
    const std::size_t first = text.find(closing);
    const bool holds = text.size() <= kCap && first != std::string::npos && first + closing.size() == text.size();
    if (!holds) {
      ++broken;
      if (example.empty()) example = "round " + std::to_string(round) + ": " + std::to_string(text.size()) + " bytes";
    }
  }
  EXPECT_EQ(broken, 0) << example;
}

}  // namespace
