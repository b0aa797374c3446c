// The client's binding against real library files: stand-ins that lack exports, files that are
// no library, and none at all.
#include "binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fake_library.h"
#include "os.h"
#include "os_probe.h"
#include "support/process.h"
#include "support/result_texts.h"

namespace svx::test {
namespace {

// A library built next to the tests, e.g. "fake_svx_full" -> .../fake_svx_full.so (or .dll).
std::string Library(const std::string& name) {
  // Only the ten characters of the file name are replaced, so folder and extension stay. The
  // search runs from the end because a folder may bear the same name. If the name is not in the
  // path, replace throws.
  std::string path = LibraryPath();
  return path.replace(path.rfind("in_Sonvexa"), 10, name);
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override { Binding_Init(&b_); }
  // Runs after a failed ASSERT too, so tests need not unload. One test releases the record itself,
  // so a second release must do no harm.
  void TearDown() override { Binding_Release(&b_); }

  // A failed ASSERT leaves only this helper; the calling test goes on with nothing loaded.
  void Load(const std::string& name) { ASSERT_EQ(Binding_Load(&b_, Library(name).c_str()), 0); }

  // How often the loaded stand-in was called for `kind`.
  int Calls(FakeCall kind) {
    // The symbol is looked up on each call, because a test may load another library in between. A
    // result of -1 means there is no such export, which stays distinct from a count of 0.
    auto f = reinterpret_cast<FakeCallsFn>(os::LibrarySymbol(b_.module, "Fake_Calls"));
    return f ? f(kind) : -1;
  }
  int32_t LastHandle() {
    auto f = reinterpret_cast<FakeLastHandleFn>(os::LibrarySymbol(b_.module, "Fake_LastHandle"));
    return f ? f() : -1;
  }

  LibraryBinding b_;
  // Room for 4 sample points of 2 channels, the amount the stream calls below pass.
  float samples_[8] = {};
};

TEST_F(BindingTest, FilesThatAreNotTheLibraryAreRefusedWithTheirCode) {
  std::string text_file = TempPath("not-a-library.txt");
  ASSERT_TRUE(WriteFile(text_file, "This is no library.\n"));
  struct Case {
    std::string path;
    // A path that leads to no file gives -12. A file that exists but cannot be used gives -2.
    int32_t code;
    const char* text;
  } cases[] = {
      {TempPath("missing-library"), -12, "file not found"},
      {TempPath("no-such-folder") + "/in_Sonvexa", -12, "file not found"},
      {text_file, -2, "DLL not loaded"},
      // It loads, but without SVX_OpenAudioOutput it is some other library.
      {Library("fake_svx_no_open"), -2, "DLL not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int32_t r = Binding_Load(&b_, c.path.c_str());
    EXPECT_EQ(r, c.code);
    EXPECT_STREQ(Binding_ErrorCodeToString(&b_, r), c.text);
    EXPECT_EQ(b_.loaded, 0u);
    EXPECT_EQ(b_.module, nullptr);
    EXPECT_FALSE(ModuleIsLoaded(c.path));
    // After a refused load the record must still work as an empty one, and the wrapper answers
    // with a code instead of calling through a null pointer.
    EXPECT_EQ(Binding_OpenAudioOutput(&b_, "VLF", "d", 44100.0, 2, 500, 0), -2);
  }
  RemoveFile(text_file);
}

TEST_F(BindingTest, FindsEveryExportTheLibraryHasAndAsksItForTexts) {
  Load("fake_svx_full");
  EXPECT_EQ(b_.loaded, 1u);
  EXPECT_NE(b_.ErrorCodeToString, nullptr);
  EXPECT_NE(b_.GetWinampParams, nullptr);
  EXPECT_NE(b_.ShowAboutBox, nullptr);
  EXPECT_NE(b_.ShowControlPanel, nullptr);
  EXPECT_NE(b_.ReadInputSamplePoints, nullptr);
  EXPECT_EQ(b_.CanReadInput, nullptr);  // not exported: stays empty, not an error
  // With a library that has texts, its answer is passed on for any code, 0 included, and the
  // client's own table is not used.
  EXPECT_STREQ(Binding_ErrorCodeToString(&b_, -7), kFakeText);
  EXPECT_STREQ(Binding_ErrorCodeToString(&b_, 0), kFakeText);
  EXPECT_EQ(Binding_ShowAboutBox(&b_, nullptr), 0);
  double rate = 0;
  // paused starts at 7 so that the expected 0 proves it was written.
  int32_t channels = 0, initialised = 0, paused = 7;
  EXPECT_EQ(Binding_GetWinampParams(&b_, &rate, &channels, &initialised, &paused), 0);
  EXPECT_EQ(rate, 22050.0);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(initialised, 1);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(Binding_GetOutputParams(&b_, "VLF", &rate, &channels), 0);
  EXPECT_EQ(rate, 48000.0);
}

// The panel's user value is a pointer (the client passes its binding record): it reaches the
// callback whole, also where pointers are 64 bits wide.
intptr_t g_seen_user_value = 0;
// The callback's only free argument is the value under test, so what it sees is recorded in
// globals.
int32_t g_seen_event = 0;
intptr_t SVX_CALLBACK RecordPanelEvent(intptr_t user_value, int32_t event, intptr_t, intptr_t) {
  g_seen_user_value = user_value;
  g_seen_event = event;
  return 0;
}

TEST_F(BindingTest, PanelUserValueReachesTheCallbackWhole) {
  Load("fake_svx_full");
  // Squeezing these through 32 bits would lose the upper half on a 64-bit platform:
  // 0x5555555555555555 would arrive as 0x55555555, and INTPTR_MIN, where only the top bit is set,
  // as 0.
  const intptr_t values[] = {reinterpret_cast<intptr_t>(&b_),
                             static_cast<intptr_t>(~uintptr_t{0} / 3),  // 0x5555..: every half set
                             INTPTR_MIN};
  for (intptr_t v : values) {
    SCOPED_TRACE(v);
    // Cleared for each value, so that a callback that never runs cannot pass on what the previous
    // round left.
    g_seen_user_value = 0;
    g_seen_event = 0;
    EXPECT_EQ(Binding_ShowControlPanel(&b_, nullptr, nullptr, 1, v, RecordPanelEvent), 0);
    EXPECT_EQ(g_seen_user_value, v);
    EXPECT_EQ(g_seen_event, 10);
  }
}

// The library's texts when it has them, else the client's own copy.
TEST_F(BindingTest, ClientTextsStandInForMissingOnes) {
  Load("fake_svx_bare");
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {-7, "unknown error code - DLL unloaded ?"},
      {-13, "unknown error code - DLL unloaded ?"},
      {-19, "unknown error code - DLL unloaded ?"},
      {INT32_MIN, "unknown error code - DLL unloaded ?"},
      {5, "positive results are no errors"},
      {INT32_MAX, "positive results are no errors"},
  };
  // Initialised but never loaded, to stand for a client without any library.
  LibraryBinding empty;
  Binding_Init(&empty);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The list keeps bare pointers into these strings, so they must live on after this loop, until
  // the checks below are done.
  for (const auto& [code, text] : svx::test::AssignedResultTexts())
    all.push_back({code, text.c_str()});
  for (const Case& c : all) {
    SCOPED_TRACE(c.code);
    // The same text is wanted in all three situations, so a caller can ask for it even when
    // loading failed or there is no record.
    EXPECT_STREQ(Binding_ErrorCodeToString(&b_, c.code), c.text);      // library without texts
    EXPECT_STREQ(Binding_ErrorCodeToString(&empty, c.code), c.text);   // no library
    EXPECT_STREQ(Binding_ErrorCodeToString(nullptr, c.code), c.text);  // no record
  }
}

TEST_F(BindingTest, MissingOptionalExportsTurnIntoCodes) {
  Load("fake_svx_bare");
  EXPECT_EQ(Binding_ShowAboutBox(&b_, nullptr), -4);
  void* panel = &b_;
  EXPECT_EQ(Binding_ShowControlPanel(&b_, nullptr, &panel, 1, 0, nullptr), -4);
  // Starting values other than zero show that the outputs are cleared although the call fails.
  double rate = 1.5;
  int32_t channels = 3, initialised = 4, paused = 5;
  // A missing export gives -2 here, while the about box and the control panel answer -4, although
  // the same library is loaded.
  EXPECT_EQ(Binding_GetWinampParams(&b_, &rate, &channels, &initialised, &paused), -2);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(initialised, 0);
  EXPECT_EQ(paused, 0);
}

// Every wrapper with no library, and the stream wrappers with a library but no stream open.
TEST_F(BindingTest, WrappersWithoutLibraryOrStream) {
  // The round without a library has to come first, since the record stays loaded once Load has
  // run.
  for (bool with_library : {false, true}) {
    SCOPED_TRACE(with_library ? "library loaded, nothing open" : "no library");
    if (with_library) Load("fake_svx_full");
    double rate = 1.5;
    int32_t channels = 3, waited = 9;
    if (!with_library) {
      EXPECT_EQ(Binding_ShowAboutBox(&b_, nullptr), -4);
      EXPECT_EQ(Binding_ShowControlPanel(&b_, nullptr, nullptr, 1, 0, nullptr), -4);
      EXPECT_EQ(Binding_GetOutputParams(&b_, "VLF", &rate, &channels), -2);
      // Outputs the caller does not want may be null, in the failing case as well.
      EXPECT_EQ(Binding_GetWinampParams(&b_, &rate, &channels, nullptr, nullptr), -2);
      EXPECT_EQ(rate, 0.0);
      EXPECT_EQ(Binding_OpenAudioOutput(&b_, "VLF", "d", 44100.0, 2, 500, 0), -2);
      EXPECT_EQ(Binding_OpenAudioInput(&b_, "VLF", "c", 44100.0, &rate, 2, 1000, 0, nullptr), -2);
    }
    // A missing library is "output not open" for a write, but "DLL not loaded" for a read.
    EXPECT_EQ(Binding_WriteOutputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), -15);
    EXPECT_EQ(Binding_ReadInputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited),
              with_library ? -14 : -2);
    // Unlike the write, this query tells a missing library (-2) from an output that is not open
    // (-15).
    EXPECT_EQ(Binding_CanWriteOutput(&b_), with_library ? -15 : -2);
    // Closing what was never opened must be harmless and leave the handle at -17, the mark for no
    // stream.
    Binding_CloseAudioOutput(&b_);
    Binding_CloseAudioInput(&b_);
    EXPECT_EQ(b_.outputHandle, -17);
    EXPECT_EQ(b_.inputHandle, -17);
    if (with_library) {
      // The wrappers have to answer by themselves when no stream is open. A count above 0 would
      // mean the library was called without a valid handle.
      EXPECT_EQ(Calls(kFakeWriteOutputSamplePoints), 0);
      EXPECT_EQ(Calls(kFakeCloseAudioOutput), 0);
      EXPECT_EQ(Calls(kFakeCloseAudioInput), 0);
    }
  }
  // No record at all.
  EXPECT_EQ(Binding_WriteOutputSamplePoints(nullptr, samples_, 4, 2, 0, nullptr, nullptr), -15);
  // A missing record gives the same codes as a record without a library.
  EXPECT_EQ(Binding_ReadInputSamplePoints(nullptr, samples_, 4, 2, 0, nullptr, nullptr), -2);
  Binding_CloseAudioOutput(nullptr);
  Binding_CloseAudioInput(nullptr);
}

TEST_F(BindingTest, StreamWrappersUseTheStoredHandleAndCloseOnce) {
  Load("fake_svx_full");
  int32_t waited = -1;
  double rate = 0;
  // The handle is both returned and kept in the record; the later calls take it from there, not
  // from the caller.
  ASSERT_EQ(Binding_OpenAudioOutput(&b_, "VLF", "d", 44100.0, 2, 500, 0), kFakeOutputHandle);
  EXPECT_EQ(b_.outputHandle, kFakeOutputHandle);
  EXPECT_EQ(Binding_CanWriteOutput(&b_), kFakeFreeSpace);
  EXPECT_EQ(Binding_WriteOutputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited),
            kFakeFreeSpace);
  // Read directly after the write, so that it shows the handle this call passed on. The read
  // further down is checked in the same way.
  EXPECT_EQ(LastHandle(), kFakeOutputHandle);
  ASSERT_EQ(Binding_OpenAudioInput(&b_, "VLF", "c", 44100.0, &rate, 2, 1000, 0, nullptr),
            kFakeInputHandle);
  // 44100 was asked for, and the rate the stream really has comes back through the pointer.
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(Binding_ReadInputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), 4);
  EXPECT_EQ(LastHandle(), kFakeInputHandle);

  // Taken before closing, so the checks compare differences and do not depend on what opening the
  // streams did to the counters.
  int out_closes = Calls(kFakeCloseAudioOutput), in_closes = Calls(kFakeCloseAudioInput);
  Binding_CloseAudioOutput(&b_);
  // The first close sets the handle to -17, and the second must see that and not reach the
  // library.
  Binding_CloseAudioOutput(&b_);
  Binding_CloseAudioInput(&b_);
  Binding_CloseAudioInput(&b_);
  EXPECT_EQ(Calls(kFakeCloseAudioOutput), out_closes + 1);
  EXPECT_EQ(Calls(kFakeCloseAudioInput), in_closes + 1);
  EXPECT_EQ(b_.outputHandle, -17);
  EXPECT_EQ(b_.inputHandle, -17);
  int writes = Calls(kFakeWriteOutputSamplePoints);
  EXPECT_EQ(Binding_WriteOutputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), -15);
  EXPECT_EQ(Binding_ReadInputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), -14);
  // The refused write was answered by the client: the library's counter has not moved.
  EXPECT_EQ(Calls(kFakeWriteOutputSamplePoints), writes);
}

TEST_F(BindingTest, FailedOpenLeavesNoHandle) {
  Load("fake_svx_full");
  int32_t waited = 0;
  double rate = 0;
  // An open stream is forgotten by a failed open as well: the handle is -17 afterwards.
  ASSERT_EQ(Binding_OpenAudioOutput(&b_, "VLF", "d", 44100.0, 2, 500, 0), kFakeOutputHandle);
  EXPECT_EQ(Binding_OpenAudioOutput(&b_, "failing", "d", 44100.0, 2, 500, 0), -17);
  EXPECT_EQ(b_.outputHandle, -17);
  EXPECT_EQ(Binding_WriteOutputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), -15);
  EXPECT_EQ(Binding_CanWriteOutput(&b_), -15);
  EXPECT_EQ(Binding_OpenAudioInput(&b_, "failing", "c", 44100.0, &rate, 2, 1000, 0, nullptr), -17);
  EXPECT_EQ(b_.inputHandle, -17);
  EXPECT_EQ(Binding_ReadInputSamplePoints(&b_, samples_, 4, 2, 200, nullptr, &waited), -14);
}

TEST_F(BindingTest, LoadingAgainReleasesTheFirstLibrary) {
  Load("fake_svx_full");
  EXPECT_TRUE(ModuleIsLoaded(Library("fake_svx_full")));
  // No unload comes before this on purpose: loading has to let go of the first library itself.
  Load("fake_svx_bare");
  EXPECT_FALSE(ModuleIsLoaded(Library("fake_svx_full")));
  EXPECT_TRUE(ModuleIsLoaded(Library("fake_svx_bare")));
  // The first library had this export and the second lacks it, so a pointer left over would lead
  // into unloaded code.
  EXPECT_EQ(b_.ShowControlPanel, nullptr);  // nothing kept from the first library
  Binding_Unload(&b_);
  EXPECT_EQ(b_.loaded, 0u);
  EXPECT_EQ(b_.module, nullptr);
  EXPECT_EQ(b_.OpenAudioOutput, nullptr);
  EXPECT_FALSE(ModuleIsLoaded(Library("fake_svx_bare")));
  Binding_Unload(&b_);  // nothing loaded: nothing to do
  // The fixture releases the record once more afterwards, so this also covers a double release.
  Binding_Release(&b_);
  EXPECT_EQ(b_.loaded, 0u);
}

}  // namespace
}  // namespace svx::test
