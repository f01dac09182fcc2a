// The built plugin as a host sees it: loaded by path through the headless host and driven through
// plugMain only. Covers exports, identity, the parameter table, capabilities, calls without an instance,
// the instance lifecycle with the GL state contract, failed instantiation and leaks over many instances.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/allocation_probe.h"
#include "conformance/expected_parameters.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "host/png_io.h"
#include "shell/ffgl_abi.h"
#include "support/host_support.h"

namespace {

using namespace ffgl;
using zub::host::AsFloat;
using zub::host::AsPointer;
using zub::host::AsString;
using zub::host::CheckGLStateContract;
using zub::host::CountLiveGLObjects;
using zub::host::CurrentViewport;
using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;
using zub::host::IsFail;
using zub::host::PluginHost;
using zub::host::PluginLibrary;
using zub::host::UpperBits;
using zub::test::RampPicture;
using zub::test::RunCommand;
using zub::test::StderrCapture;

// Frame size used for the raw viewport structs and the lifecycle and broken-shader tests. At 160 x
// 90 a frame has 14400 pixels, or 57600 bytes of RGBA8, which is the basis for the pixel threshold
// in InstanceLifecycle.
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// A failed open is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller still gets the null pointer, so each test must ASSERT the result before
// using it.
std::unique_ptr<PluginLibrary> OpenPlugin() {
  std::string error;
  auto library = PluginLibrary::Open(ZUB_PLUGIN_PATH, &error);
  EXPECT_TRUE(library) << error;
  return library;
}

// Like OpenPlugin this can return null after recording the failure. The path is a parameter so
// that the broken-shader build can go through the same host.
std::unique_ptr<PluginHost> LoadHost(const char* path = ZUB_PLUGIN_PATH) {
  std::string error;
  auto host = PluginHost::Load(path, &error);
  EXPECT_TRUE(host) << error;
  return host;
}

// ---------------------------------------------------------------------------------------------------
// Exports and identity.

TEST(PluginExports, OnlyPlugMainAndSetLogCallback) {
  std::string listing;
  // nm reads the dynamic symbol table, and --defined-only drops the symbols the library merely
  // imports. The single quotes keep a path with spaces in one piece.
  ASSERT_EQ(RunCommand(std::string("nm -D --defined-only '") + ZUB_PLUGIN_PATH + "'", &listing), 0);
  std::set<std::string> symbols;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Type and name are kept together, so an exported data object or weak symbol shows up as a
    // different entry even if its name looks harmless. A line with fewer than three fields is
    // skipped.
    if (fields >> address >> type >> name) symbols.insert(type + " " + name);
  }
  // Comparing whole sets catches both a missing export and an extra one, such as a C++ symbol that
  // slipped past the visibility settings.
  EXPECT_EQ(symbols, (std::set<std::string>{"T plugMain", "T SetLogCallback"})) << listing;

  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  EXPECT_TRUE(library->HasSetLogCallback());
}

TEST(PluginExports, OpeningSomethingElseFailsClearly) {
  std::string error;
  EXPECT_FALSE(PluginLibrary::Open("/nonexistent/Zub_LedgerGrid.so", &error));
  EXPECT_NE(error.find("cannot load plugin"), std::string::npos) << error;
  // This library does exist and loads, so the failure has to come from the missing entry point.
  // The message must therefore name plugMain, unlike the first case, where loading itself fails.
  EXPECT_FALSE(PluginLibrary::Open("libm.so.6", &error));
  EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
}

TEST(PluginIdentity, InfoRecord) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  const FFMixed result = library->CallValue(FF_GET_INFO, 0);
  const auto* info = static_cast<const PluginInfoStruct*>(AsPointer(result));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The ID is a fixed field of four characters with no terminator, so it is compared as raw bytes
  // and not as a C string.
  EXPECT_EQ(std::memcmp(info->PluginUniqueID, "Z7C2", 4), 0);
  // The name has 14 characters; the 15th byte compared is the zero that ends it.
  EXPECT_EQ(std::memcmp(info->PluginName, "Zub LedgerGrid", 15), 0) << "name and its terminator";
  EXPECT_EQ(info->PluginType, static_cast<FFUInt32>(FF_EFFECT));

  const auto* extended =
      static_cast<const PluginExtendedInfoStruct*>(AsPointer(library->CallValue(FF_GET_EXTENDED_INFO, 0)));
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->PluginMajorVersion, 1u);
  EXPECT_EQ(extended->PluginMinorVersion, 0u);
  // A null pointer and an empty text are both accepted here, and mapping null to "" keeps the
  // comparison and its message well defined.
  EXPECT_STREQ(extended->Description ? extended->Description : "", "");
  EXPECT_STREQ(extended->About ? extended->About : "", "");
  EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);

  auto host = LoadHost();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->identity().name, "Zub LedgerGrid");
  EXPECT_EQ(host->identity().id, "Z7C2");
}

TEST(PluginIdentity, RetiredAndUnknownCodesFail) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 1000u}) {
    const FFMixed result = library->CallValue(code, 0);
    EXPECT_TRUE(IsFail(result)) << "code " << code;
    // The result is a union of a 32-bit value and a pointer. Writing just the 32-bit member would
    // leave the upper half undefined on a 64-bit host, so the tests check that half separately
    // from the value.
    EXPECT_EQ(UpperBits(result), 0u) << "code " << code;
  }
}

// ---------------------------------------------------------------------------------------------------
// Parameters, before any instance exists.

using zub::conformance::ExpectedParameters;

TEST(PluginParameters, TableBeforeAnyInstance) {
  auto host = LoadHost();
  ASSERT_TRUE(host);
  const auto& found = host->parameters();
  const auto& expected = ExpectedParameters();
  // This must be an ASSERT, since the loop below uses one index for both tables and would read
  // past the end of the shorter one.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("parameter " + std::to_string(i) + " " + expected[i].name);
    const auto& p = found[i];
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.displayName, expected[i].displayName);
    EXPECT_EQ(p.group, "");
    EXPECT_EQ(p.type, expected[i].type);
    EXPECT_FLOAT_EQ(p.defaultValue, expected[i].defaultValue);
    // The range is compared for standard parameters alone; for other types the test leaves min and
    // max open.
    if (p.type == FF_TYPE_STANDARD) {
      EXPECT_FLOAT_EQ(p.min, expected[i].min);
      EXPECT_FLOAT_EQ(p.max, expected[i].max);
    }
    EXPECT_EQ(p.optionLabels, expected[i].options);
    if (p.isOption()) {
      EXPECT_EQ(p.elementCount, expected[i].options.size());
      // An option's value is its own position: the first element is 0, the second 1, and so on.
      // Setting an option by index relies on this.
      for (size_t e = 0; e < p.optionValues.size(); ++e) EXPECT_FLOAT_EQ(p.optionValues[e], static_cast<float>(e));
    }
  }
}

TEST(PluginParameters, DirectQueries) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  const FFMixed count = library->CallValue(FF_GET_NUM_PARAMETERS, 0);
  EXPECT_EQ(count.UIntValue, 24u);
  EXPECT_EQ(UpperBits(count), 0u);

  // The same struct carries the question and the answer: the caller fills in parameterNumber and
  // the plugin writes the range.
  GetRangeStruct range{};
  range.parameterNumber = 0;
  EXPECT_EQ(library->CallPointer(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
  EXPECT_FLOAT_EQ(range.range.min, 16);
  EXPECT_FLOAT_EQ(range.range.max, 200);
  // Cleared between the calls so that what is read next cannot be left over from parameter 0.
  range = GetRangeStruct{};
  range.parameterNumber = 12;
  EXPECT_EQ(library->CallPointer(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
  EXPECT_FLOAT_EQ(range.range.max, 0.99f);

  EXPECT_STREQ(AsString(library->CallValue(FF_GET_PARAMETER_NAME, 17)), "Material");
  const FFMixed cellDefault = library->CallValue(FF_GET_PARAMETER_DEFAULT, 0);
  EXPECT_FLOAT_EQ(AsFloat(cellDefault), 56.0f);
  EXPECT_EQ(UpperBits(cellDefault), 0u);
  const FFMixed type = library->CallValue(FF_GET_PARAMETER_TYPE, 5);
  EXPECT_EQ(type.UIntValue, static_cast<FFUInt32>(FF_TYPE_BOOLEAN));
  EXPECT_EQ(UpperBits(type), 0u);

  // Beyond the table.
  EXPECT_TRUE(IsFail(library->CallValue(FF_GET_PARAMETER_TYPE, 24)));
  EXPECT_TRUE(IsFail(library->CallValue(FF_GET_PARAMETER_DEFAULT, 24)));
  // Element 12 of parameter 17, Material, is one past its last option, 11. The failure for a text
  // query is a null pointer, not the FF_FAIL value that the two calls above return.
  ParameterElementStruct element{17, 12};
  EXPECT_EQ(AsString(library->CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &element)), nullptr);
}

TEST(PluginCapabilities, Answers) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  for (FFUInt32 cap = 0; cap <= 20; ++cap) {
    // The three supported capabilities answer 1 and the rest of the range 0. Checking all 21
    // numbers means a capability that starts or stops being reported has to be changed here as
    // well.
    const FFUInt32 expected = (cap == 5 || cap == 10 || cap == 11) ? 1u : 0u;
    const FFMixed result = library->CallValue(FF_GET_PLUGIN_CAPS, cap);
    EXPECT_EQ(result.UIntValue, expected) << "capability " << cap;
    EXPECT_EQ(UpperBits(result), 0u) << "capability " << cap;
  }
  auto host = LoadHost();
  ASSERT_TRUE(host);
  // The same answers, now as the host collected them during loading and looked up by name.
  EXPECT_EQ(host->capabilities().at(FF_CAP_SET_TIME), 1u);
  EXPECT_EQ(host->capabilities().at(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), 0u);
}

TEST(PluginGlobalCalls, InstanceCodesFailWithoutAnInstance) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  double seconds = 1.0;
  SetParameterStruct set{};
  // A parameter value travels as the bit pattern of a float inside the integer member, so 0.5 is
  // sent as 0x3F000000 and not as a converted integer.
  set.NewParameterValue.UIntValue = FloatBits(0.5f);
  SetBeatinfoStruct beat{120, 0};
  SetHostinfoStruct hostInfo{"zub host", "1.0"};
  FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
  ProcessOpenGLStruct frame{};
  // One instance code with the input it is sent. Codes that take a struct get a real one, so a
  // refusal cannot be put down to a null input.
  struct Case {
    FFUInt32 code;
    const void* pointer;  // null: the input is the value 0
  };
  const Case cases[] = {{FF_GET_PARAMETER_DISPLAY, nullptr},
                        {FF_SET_PARAMETER, &set},
                        {FF_GET_PARAMETER, nullptr},
                        {FF_GET_INPUT_STATUS, nullptr},
                        {FF_PROCESS_OPENGL, &frame},
                        {FF_DEINSTANTIATE_GL, nullptr},
                        {FF_SET_TIME, &seconds},
                        {FF_RESIZE, &viewport},
                        {FF_SET_BEATINFO, &beat},
                        {FF_SET_HOSTINFO, &hostInfo}};
  for (const Case& c : cases) {
    const FFMixed result = c.pointer ? library->CallPointer(c.code, c.pointer) : library->CallValue(c.code, 0);
    EXPECT_TRUE(IsFail(result)) << "code " << c.code;
    EXPECT_EQ(UpperBits(result), 0u) << "code " << c.code;
  }
}

TEST(PluginGlobalCalls, InitialiseAndDeinitialiseInAnyOrder) {
  auto library = OpenPlugin();
  ASSERT_TRUE(library);
  // The order covers deinitialising before the first initialise, repeating either call, and
  // alternating them. It ends on a deinitialise, so the queries after the loop start from the
  // torn-down state.
  for (FFUInt32 code : {FF_DEINITIALISE, FF_DEINITIALISE, FF_INITIALISE_V2, FF_INITIALISE_V2, FF_DEINITIALISE,
                        FF_INITIALISE_V2, FF_DEINITIALISE}) {
    const FFMixed result = library->CallValue(code, 0);
    EXPECT_EQ(result.UIntValue, FF_SUCCESS) << "code " << code;
    EXPECT_EQ(UpperBits(result), 0u) << "code " << code;
  }
  // After the last deinitialise the next query builds the parameters again.
  EXPECT_EQ(library->CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, 24u);
  EXPECT_STREQ(AsString(library->CallValue(FF_GET_PARAMETER_NAME, 0)), "Cell_W");
  // Initialising must also succeed when queries have already been answered since the last
  // deinitialise.
  EXPECT_EQ(library->CallValue(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
}

// ---------------------------------------------------------------------------------------------------
// With a GL context.

class PluginGL : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // release() gives up ownership on purpose, so the context is not destroyed when the suite
    // ends.
    gl_ = zub::host::HeadlessGL::Create(&error).release();
    ASSERT_TRUE(gl_) << error;
  }
  void SetUp() override {
    // Checked again here so that no test body runs with a null context if creating it failed.
    ASSERT_TRUE(gl_);
    ASSERT_TRUE(gl_->MakeCurrent());
    // The context is shared by the tests of this suite, so a framebuffer bound by the previous one
    // would still be bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Kept for the whole process: the plugin may key per-context state on it.
  static zub::host::HeadlessGL* gl_;
};
zub::host::HeadlessGL* PluginGL::gl_ = nullptr;

TEST_F(PluginGL, InstanceLifecycle) {
  // Taken before the host is loaded and before the target and input exist. The block below
  // destroys those two before the closing count, so the two numbers can be compared directly.
  const size_t objectsBefore = CountLiveGLObjects();
  auto host = LoadHost();
  ASSERT_TRUE(host);
  const auto& library = host->library();
  {
    const auto target = HostFramebuffer::Create(kWidth, kHeight);
    const auto input = InputTexture::Create(RampPicture(kWidth, kHeight), 256, 128);
    target.Bind();
    // Recorded with the target bound and before the plugin touches GL. Each later contract check
    // in this test compares against this viewport.
    const auto viewport = CurrentViewport();

    std::string error;
    auto instance = host->Instantiate(kWidth, kHeight, &error);
    ASSERT_TRUE(instance) << error;
    EXPECT_EQ(CheckGLStateContract(target.framebuffer(), viewport), "") << "after FF_INSTANTIATE_GL";

    // A new instance holds every default.
    for (const auto& p : host->parameters()) {
      const auto value = instance->GetParameter(p.index);
      ASSERT_TRUE(value) << p.name;
      EXPECT_FLOAT_EQ(*value, p.defaultValue) << p.name;
    }
    const FFMixed inUse = library.CallValue(FF_GET_INPUT_STATUS, 0, instance->id());
    EXPECT_EQ(inUse.UIntValue, FF_INPUT_INUSE);
    EXPECT_EQ(UpperBits(inUse), 0u);
    // Input 0 was in use just above; asking the same instance about input 1 must fail.
    EXPECT_TRUE(IsFail(library.CallValue(FF_GET_INPUT_STATUS, 1, instance->id())));

    // A value sent to a parameter and the value that must be read back afterwards.
    struct SetCase {
      const char* name;
      float sent;
      float stored;
    };
    // Material shows the rule for options: 11 is the last valid index and is kept, while 12 and -1
    // are stored as 0. Headers at 0.3 and Scope at 1.7 come back unrounded. The final Cell_W sends
    // a value it already holds.
    const SetCase sets[] = {{"Cell_W", 120, 120},  {"Material", 11, 11},    {"Material", 12, 0},
                            {"Material", -1, 0},   {"Headers", 0.3f, 0.3f}, {"Motion_Mode", 1, 1},
                            {"Scope", 1.7f, 1.7f}, {"Inertia", 5, 5},       {"Cell_W", 120, 120}};
    for (const SetCase& c : sets) {
      EXPECT_TRUE(instance->SetParameter(c.name, c.sent)) << c.name << " = " << c.sent;
      const auto stored = instance->GetParameter(c.name);
      ASSERT_TRUE(stored) << c.name;
      EXPECT_FLOAT_EQ(*stored, c.stored) << c.name << " = " << c.sent;
    }
    // Parameter 0 is Cell_W, left at 120 by the loop above, and the text carries six decimals.
    EXPECT_EQ(instance->DisplayText(0).value_or("<fail>"), "120.000000");
    EXPECT_FALSE(instance->SetParameter(24u, 1.0f));
    EXPECT_FALSE(instance->GetParameter(24u));

    EXPECT_TRUE(instance->SetTime(2.5));
    EXPECT_TRUE(instance->SetBeatInfo(128, 0.25f));
    EXPECT_TRUE(instance->SetHostInfo("zub host", "1.0"));

    // Global calls while the instance lives must not disturb it.
    EXPECT_EQ(library.CallValue(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);
    EXPECT_EQ(library.CallValue(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
    // The default of Cell_W is 56, so reading 120 shows that the instance kept its own value
    // through the global calls and was not reset.
    EXPECT_FLOAT_EQ(instance->GetParameter("Cell_W").value_or(-1), 120.0f);

    // In eight bits this colour is 64, 128, 191: 0.25 x 255 = 63.75, 0.5 x 255 = 127.5 and 0.75 x
    // 255 = 191.25, each rounded. The loop below looks for exactly these bytes.
    target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
    std::string problems;
    EXPECT_EQ(instance->Process(input, target, &problems), FF_SUCCESS);
    EXPECT_EQ(problems, "") << "after FF_PROCESS_OPENGL";
    EXPECT_EQ(zub::host::DrainGLErrors(), "");
    const GLImage output = target.ReadRGBA8();
    size_t changed = 0;
    for (size_t i = 0; i < output.rgba.size(); i += 4) {
      // Counts pixels whose red, green or blue differs from the clear colour; alpha is ignored.
      changed += (output.rgba[i] != 64 || output.rgba[i + 1] != 128 || output.rgba[i + 2] != 191) ? 1 : 0;
    }
    // The buffer has four bytes per pixel, so an eighth of its size is half the pixels: 57600 / 8
    // = 7200 of 14400.
    EXPECT_GT(changed, output.rgba.size() / 8) << "the frame was drawn into the host's framebuffer";

    // Degenerate frames.
    target.Bind();
    ProcessOpenGLStruct empty{};
    // The framebuffer is filled in so that the missing input texture is what the frame is refused
    // for.
    empty.HostFBO = target.framebuffer();
    EXPECT_EQ(instance->ProcessRaw(&empty), FF_FAIL) << "no input texture";
    EXPECT_EQ(instance->ProcessRaw(nullptr), FF_FAIL) << "null struct";
    EXPECT_EQ(CheckGLStateContract(target.framebuffer(), viewport), "") << "after refused frames";

    // Called explicitly while the target is still bound, so that the state the plugin leaves
    // behind can be checked before the scope ends.
    EXPECT_EQ(instance->Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(CheckGLStateContract(target.framebuffer(), viewport), "") << "after FF_DEINSTANTIATE_GL";
  }
  EXPECT_EQ(CountLiveGLObjects(), objectsBefore);
  EXPECT_EQ(PluginHost::TakeLogMessages(), std::vector<std::string>{}) << "nothing goes to the host log";
}

TEST_F(PluginGL, BrokenShaderFailsInstantiationCleanly) {
  auto host = LoadHost(ZUB_BROKEN_PLUGIN_PATH);
  ASSERT_TRUE(host);
  const auto target = HostFramebuffer::Create(kWidth, kHeight);
  target.Bind();
  const auto viewport = CurrentViewport();
  // Counted after the target is made, because the target is still alive when the count is repeated
  // below.
  const size_t objectsBefore = CountLiveGLObjects();

  StderrCapture capture;
  FFGLViewportStruct vp{0, 0, kWidth, kHeight};
  // Sent through the raw call, since the bits of the returned value are checked below and the
  // host's own Instantiate would return just an instance or null.
  const FFMixed result = host->library().CallPointer(FF_INSTANTIATE_GL, &vp);
  // Read directly after the call, before the checks below can print anything themselves.
  const std::string log = capture.Text();

  EXPECT_TRUE(IsFail(result));
  EXPECT_EQ(UpperBits(result), 0u) << "FF_FAIL as a pointer is 0x00000000FFFFFFFF";
  EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
  EXPECT_EQ(CountLiveGLObjects(), objectsBefore);
  EXPECT_EQ(CheckGLStateContract(target.framebuffer(), viewport), "");
  // A frame for the (null) instance that never came is refused.
  ProcessOpenGLStruct frame{};
  EXPECT_TRUE(IsFail(host->library().CallPointer(FF_PROCESS_OPENGL, &frame, nullptr)));
  EXPECT_FALSE(host->Instantiate(kWidth, kHeight));
}

TEST_F(PluginGL, ManyInstancesLeaveNothingBehind) {
  auto host = LoadHost();
  ASSERT_TRUE(host);
  constexpr int kSmallW = 64, kSmallH = 36;
  const auto input = InputTexture::Create(RampPicture(kSmallW, kSmallH));
  const auto target = HostFramebuffer::Create(kSmallW, kSmallH);
  // Includes the input and the target, which both live until the end of the test.
  const size_t objectsBefore = CountLiveGLObjects();

  // One instance's life as a host sees it, ending with the host's flush at the end of its frame. Without
  // that flush llvmpipe keeps every deleted object alive behind its queued commands.
  auto cycle = [&]() {
    auto instance = host->Instantiate(kSmallW, kSmallH);
    if (!instance) return false;
    instance->SetTime(1.0);
    // The result is kept rather than returned at once, so a failed draw still goes on to
    // deinstantiate and flush.
    const bool drawn = instance->Process(input, target) == FF_SUCCESS;
    const bool gone = instance->Deinstantiate() == FF_SUCCESS;
    glFinish();
    return gone && drawn;
  };
  // The last instance of a context takes its programs with it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cycle()) << "alone";
  EXPECT_EQ(CountLiveGLObjects(), objectsBefore);

  // With one instance kept alive, as on a show, the others share its programs: each cycle makes and
  // frees the instance's own targets and state. (Every fresh compile instead grows the driver's own
  // caches for a few dozen programs before they level off, which says nothing about the plugin.)
  auto keeper = host->Instantiate(kSmallW, kSmallH);
  ASSERT_TRUE(keeper);
  // Drawing once makes the keeper create whatever it sets up on its first frame, so that this is
  // already part of the baseline.
  ASSERT_EQ(keeper->Process(input, target), FF_SUCCESS);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cycle()) << "warm-up";
  const size_t objectsAfterWarmUp = CountLiveGLObjects();
  // uordblks is the number of bytes malloc has handed out in the whole process, driver included.
  // It is reported at the end but not checked.
  const size_t heapAfterWarmUp = mallinfo2().uordblks;
  // The plugin's own C++ heap, counted exactly: the driver frees some texture memory in batches, so
  // the process heap alone moves by tens of kilobytes either way without anything leaking.
  ASSERT_TRUE(zub::probe::WatchLibrary("Zub_LedgerGrid"));

  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  // Failures are counted and checked later, so one bad cycle does not stop the run before the
  // measurements are taken.
  for (int i = 0; i < 100; ++i) failures += cycle() ? 0 : 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // These readings are taken while the keeper is still alive, to match the warm-up baseline. The
  // keeper allocated before the watch began, so the zero expected for live allocations refers to
  // the cycles.
  const size_t heapAfter = mallinfo2().uordblks;
  const size_t objectsAfter = CountLiveGLObjects();
  const std::uint64_t pluginAllocations = zub::probe::LibraryAllocations();
  const std::uint64_t pluginLive = zub::probe::LiveLibraryAllocations();
  keeper->Deinstantiate();
  // Flushes the keeper's deletions as well; otherwise its objects could still be counted in the
  // comparison with objectsBefore.
  glFinish();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(objectsAfter, objectsAfterWarmUp);
  EXPECT_EQ(CountLiveGLObjects(), objectsBefore);
  EXPECT_GT(pluginAllocations, 100u);  // the probe sees the plugin allocate
  EXPECT_EQ(pluginLive, 0u) << "plugin allocations still alive after 100 instances";
  // Converted to signed before subtracting, because the heap may have shrunk and an unsigned
  // difference would wrap to a huge number.
  const long long growth = static_cast<long long>(heapAfter) - static_cast<long long>(heapAfterWarmUp);
  std::printf(
      "[ measured ] GL objects %zu before, %zu with the kept instance, %zu after 100 instances; plugin "
      "allocations %llu, alive afterwards %llu; process heap %+lld bytes; %.2f s\n",
      objectsBefore, objectsAfterWarmUp, objectsAfter, static_cast<unsigned long long>(pluginAllocations),
      static_cast<unsigned long long>(pluginLive), growth, seconds);
}

// A reduced render scale draws through a target the context's instances share. Once the last instance is
// gone and the library unloaded, nothing the library allocated may outlive it.
TEST_F(PluginGL, UnloadAfterAReducedScaleFrameLeavesNoAllocation) {
  constexpr int kSmallW = 64, kSmallH = 36;
  auto host = LoadHost();
  ASSERT_TRUE(host);
  // The watch starts before the instance is made and stays on through the unload, so allocations
  // made for the reduced-scale frame are among those counted.
  ASSERT_TRUE(zub::probe::WatchLibrary("Zub_LedgerGrid"));
  {
    const auto input = InputTexture::Create(RampPicture(kSmallW, kSmallH));
    const auto target = HostFramebuffer::Create(kSmallW, kSmallH);
    auto instance = host->Instantiate(kSmallW, kSmallH);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->SetParameter("Render_Scale", 3.f));  // 50%
    instance->SetTime(1.0);
    ASSERT_EQ(instance->Process(input, target), FF_SUCCESS);
    EXPECT_EQ(instance->Deinstantiate(), FF_SUCCESS);
    glFinish();
  }
  // The instance, target and input are already gone with the block above, so this drops the last
  // user of the library.
  host.reset();  // FF_DEINITIALISE, then the library is closed
  // Shows that the probe did record allocations; without it, a zero below could simply mean that
  // nothing was being watched.
  EXPECT_GT(zub::probe::LibraryAllocations(), 0u);
  EXPECT_EQ(zub::probe::LiveLibraryAllocations(), 0u) << "allocations of the library outlived it";
}

}  // namespace
