// Sonvexa_Test_Client run as a user runs it: a real process, its keys from a file on standard
// input (one byte taken per block, the end of the file = ESC), against the real library or a
// stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_output.h"
#include "key_pipe.h"
#include "os_probe.h"
#include "support/process.h"

namespace svx::test {
namespace {

constexpr int kRunTimeoutMs = 120000;
constexpr int kBlock = 4096;
const char kTableObject[] = "Sonvexa_SourceTable";
const char kEnd[] =
    "\r\nAbout to free (unload) the DLL...\r\nSurvived unloading the DLL.\r\n"
    "Press any key to continue.";

std::string Library(const std::string& name) {
  std::string path = LibraryPath();
  return path.replace(path.rfind("in_Sonvexa"), 10, name);
}

std::vector<std::string> Marks(
    std::initializer_list<std::pair<int, std::vector<std::string>>> runs) {
  std::vector<std::string> v;
  for (const auto& [times, marks] : runs) {
    for (int i = 0; i < times; ++i) v.insert(v.end(), marks.begin(), marks.end());
  }
  return v;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateConfig();
    RemoveFile(IniPath());
  }

  void TearDown() override {
    for (Process& p : running_) Kill(&p);  // only what a failed test left running
    EXPECT_FALSE(SharedObjectExists(kTableObject)) << "source table left behind";
    for (const std::string& id : streams_) {
      EXPECT_FALSE(SharedObjectExists("SonvexaBuffer_" + id)) << id << " left behind";
    }
    RemoveFile(IniPath());
    for (const std::string& f : files_) RemoveFile(f);
  }

  // Runs the client with `args` (the library path first) to its end; `keys` is its input.
  int RunClient(const std::vector<std::string>& args, const std::string& keys, std::string* out) {
    std::vector<std::string> argv = {ProgramPath("Sonvexa_Test_Client")};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = svx::test::Run(argv, out, kRunTimeoutMs, keys);
    EXPECT_NE(code, kTimedOut) << "client did not end; it printed:\n" << *out;
    return code;
  }

  std::string NewFile(const std::string& name, const std::string& text) {
    std::string path = TempPath(name);
    files_.push_back(path);
    EXPECT_TRUE(WriteFile(path, text));
    return path;
  }

  // Waits (generously) until the output file of a running client satisfies `done`.
  template <typename F>
  bool AwaitOutput(const std::string& path, F done) {
    for (int waited = 0; waited < kRunTimeoutMs; waited += 20) {
      if (done(ReadFile(path))) return true;
      SleepMs(20);
    }
    return false;
  }

  std::vector<std::string> streams_;  // stream buffers that must be gone at the end
  std::vector<std::string> files_;
  std::vector<Process> running_;
};

TEST_F(DriverTest, WithoutArgumentsShowsUsageAndFails) {
  std::string out;
  // -1: 255 as a POSIX parent sees it, 0xFFFFFFFF on Windows; Wait() gives -1 for both.
  EXPECT_EQ(RunClient({}, "", &out), -1);
  EXPECT_NE(out.find("Compiled "), std::string::npos) << out;
  EXPECT_NE(out.find("Missing argument. Usage: Sonvexa_Test <dll_name> [options].\r\n"
                     "Options :\r\n /i = input test\r\n /o = output test\r\n"
                     " /c = show control panel\r\nExample :\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("in_Sonvexa.dll /o=VLF /i=VLF /c\r\n /i=StreamID and /o=StreamID name"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("shows this text.\r\nPress any key to continue."), std::string::npos) << out;
  EXPECT_EQ(out.find("Successfully loaded"), std::string::npos);
}

// Asking for help is not a library path: the usage, with what the options, the block marks and
// the exit codes mean, and exit code 0 without waiting for a key.
TEST_F(DriverTest, HelpShowsTheUsageAndSucceeds) {
  for (const char* help : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(help);
    std::string out;
    EXPECT_EQ(RunClient({help}, "", &out), 0);
    EXPECT_NE(out.find("Usage: Sonvexa_Test <dll_name> [options].\r\nOptions :\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Missing argument"), std::string::npos) << out;
    EXPECT_NE(out.find("(\"O20\" is a write refused with code -20, cannot write yet;"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("/o=StreamID"), std::string::npos) << out;
    EXPECT_EQ(out.find("Couldn't load"), std::string::npos) << out;
    EXPECT_EQ(out.find("Press any key"), std::string::npos) << out;
  }
}

// A stream that does not open is a failed run, though the blocks go on.
TEST_F(DriverTest, StreamThatDoesNotOpenFailsTheRun) {
  std::string out;
  EXPECT_EQ(RunClient({Library("fake_svx_full"), "/o=fail"}, "", &out), 1);
  EXPECT_NE(out.find("\r\nFailed to open the audio-output for writing,"), std::string::npos) << out;
  EXPECT_NE(out.find(kEnd), std::string::npos) << out;
}

TEST_F(DriverTest, LibraryThatDoesNotLoadIsReported) {
  std::string missing = TempPath("no-library-here");
  std::string out;
  EXPECT_EQ(RunClient({missing}, "", &out), -1);
  EXPECT_NE(out.find("Couldn't load \"" + missing +
                     "\",\r\n error description: file not found .\r\nPress any key"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Legend"), std::string::npos);
}

TEST_F(DriverTest, LibraryAloneRunsNoBlocksAndUnloads) {
  std::string out;
  std::string lib = LibraryPath();
  EXPECT_EQ(RunClient({lib}, "", &out), 0);
  EXPECT_NE(out.find("\r\nSuccessfully loaded the DLL (" + lib + ") ."), std::string::npos) << out;
  // SVX_GetWinampParams answers only where Winamp plays.
  EXPECT_NE(out.find("\r\nWinamp: SR=0, 0 channels, initialized=0, paused=0. \r\nLegend: "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Processing"), std::string::npos);
  BlockMarks m = ParseBlockMarks(out);
  EXPECT_TRUE(m.legendSeen);
  EXPECT_TRUE(m.marks.empty());
  EXPECT_EQ(m.rest, kEnd);
}

TEST_F(DriverTest, OneProcessReadsBackWhatItWrites) {
  streams_ = {"VLF"};
  std::string out;
  EXPECT_EQ(RunClient({LibraryPath(), "/o=VLF", "/i=VLF"}, "", &out), 0);
  EXPECT_NE(out.find("\"VLF\" ....ok.\r\nSVX_OpenAudioInput, to receive stream-ID \"VLF\" "
                     "....ok, 44100.0 S/s"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\nProcessing 30*4096 audio samples, input+output ."), std::string::npos);
  BlockMarks m = ParseBlockMarks(out);
  EXPECT_EQ(m.marks, Marks({{30, {"o", "."}}})) << out;
  EXPECT_EQ(NumberAfter(out, "Total number of sample points read = "), 30 * kBlock);
  EXPECT_NE(m.rest.find("\r\n Sample rate of the input stream, from its blocks = 44100.0 S/s"),
            std::string::npos)
      << m.rest;
  EXPECT_EQ(m.rest.find("No writer"), std::string::npos) << m.rest;
  EXPECT_NE(m.rest.find("\r\n ReadInput has been waiting for a total of "), std::string::npos);
  EXPECT_NE(m.rest.find("\r\n WriteOutput has been waiting for a total of "), std::string::npos);
  EXPECT_EQ(m.rest.find("Error while"), std::string::npos) << m.rest;
}

TEST_F(DriverTest, KeysCloseAndReopenTheStreams) {
  streams_ = {"VLF"};
  std::string out;
  // One key per block: o closes the output after block 1, O reopens it after block 4; i closes
  // the input after block 5, I reopens it after block 7.
  // The errors in between are reported at the end, so the run fails.
  EXPECT_EQ(RunClient({LibraryPath(), "/o=VLF", "/i=VLF"}, "xoxxOixI", &out), 1);
  BlockMarks m = ParseBlockMarks(out);
  EXPECT_EQ(m.marks, Marks({{2, {"o", "."}},
                            {3, {"O15 ", "-"}},
                            {1, {"o", "."}},
                            {2, {"o", "E14 "}},
                            {22, {"o", "."}}}))
      << out;
  EXPECT_EQ(NumberAfter(out, "Total number of sample points read = "), 25 * kBlock);
  EXPECT_NE(m.rest.find("\r\n Error while reading audio: input not open"), std::string::npos)
      << m.rest;
  EXPECT_NE(m.rest.find("\r\n Error while sending audio: output not open"), std::string::npos);
}

TEST_F(DriverTest, ChunkInfoDumpShowsTheBlockRead) {
  streams_ = {"VLF"};
  std::string out;
  EXPECT_EQ(RunClient({LibraryPath(), "/o=VLF", "/i=VLF"}, "xd", &out), 0);
  // The second block read starts after the first 4096 points; the time line is not looked at.
  EXPECT_NE(out.find("o.o.\r\nAudio Chunk Info: 4096 samples/chunk, 44100 samples/sec,  "
                     "2 chn/sample,\r\n  total samples=4096, sizeof(ChunkInfo)=256, range=1, "
                     "validity=E .\r\n  "),
            std::string::npos)
      << out;
  EXPECT_EQ(ParseBlockMarks(out).marks, Marks({{30, {"o", "."}}})) << out;
}

TEST_F(DriverTest, ReaderWithoutWriterGetsNoSamples) {
  streams_ = {"VLF"};
  std::string out;
  EXPECT_EQ(RunClient({LibraryPath(), "/i=VLF"}, "", &out), 0);
  EXPECT_NE(out.find("\r\nProcessing 30*4096 audio samples, input only ."), std::string::npos);
  EXPECT_EQ(ParseBlockMarks(out).marks, Marks({{30, {"-"}}})) << out;
  EXPECT_EQ(NumberAfter(out, "Total number of sample points read = "), 0);
  EXPECT_NE(out.find("\r\n No writer had the input stream open at the end."), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Sample rate of the input stream"), std::string::npos) << out;
  EXPECT_EQ(NumberAfter(out, "ReadInput has been waiting for a total of "), 30 * 200);
}

// A reader process and a writer process. The reader starts first and opens the stream; its keys
// come through a pipe that stays open, and so empty, until it has read every block the writer
// wrote; the end of the pipe then ends it.
TEST_F(DriverTest, TwoProcessesExchangeAStream) {
  streams_ = {"VLF"};
  std::string reader_out = NewFile("reader-out", "");
  running_.emplace_back();
  Process* reader = &running_.back();
  KeyPipe keys;
  ASSERT_TRUE(SpawnWithKeyPipe({ProgramPath("Sonvexa_Test_Client"), LibraryPath(), "/i=VLF"},
                               reader_out, reader, &keys));
  ASSERT_TRUE(AwaitOutput(reader_out, [](const std::string& s) {
    return ParseBlockMarks(s).legendSeen;
  })) << ReadFile(reader_out);
  EXPECT_NE(ReadFile(reader_out).find("\"VLF\" ....ok, "), std::string::npos);

  std::string writer_out;
  EXPECT_EQ(RunClient({LibraryPath(), "/o=VLF"}, "", &writer_out), 0);
  BlockMarks w = ParseBlockMarks(writer_out);
  EXPECT_EQ(w.marks, Marks({{30, {"o"}}})) << writer_out;
  EXPECT_NE(writer_out.find("\r\nProcessing 30*4096 audio samples, output only ."),
            std::string::npos);
  int written = CountMarks(w, "o");

  EXPECT_TRUE(AwaitOutput(reader_out, [&](const std::string& s) {
    return CountMarks(ParseBlockMarks(s), ".") >= written;
  })) << ReadFile(reader_out);
  CloseKeys(&keys);
  EXPECT_EQ(Wait(reader, kRunTimeoutMs), 0);
  std::string out = ReadFile(reader_out);
  BlockMarks r = ParseBlockMarks(out);
  EXPECT_EQ(CountMarks(r, "."), written) << out;
  EXPECT_EQ(CountMarks(r, ".") + CountMarks(r, "-"), static_cast<int>(r.marks.size())) << out;
  EXPECT_EQ(NumberAfter(out, "Total number of sample points read = "), written * kBlock);
  EXPECT_EQ(r.rest.find("Error while"), std::string::npos) << r.rest;
}

// Keys typed into a pipe while the client runs: none waiting never holds a block back, a key
// acts when it arrives, and the end of the pipe is ESC.
TEST_F(DriverTest, KeysFromAPipeActWhenTheyArrive) {
  std::string out_path = NewFile("piped-out", "");
  running_.emplace_back();
  Process* client = &running_.back();
  KeyPipe keys;
  ASSERT_TRUE(
      SpawnWithKeyPipe({ProgramPath("Sonvexa_Test_Client"), Library("fake_svx_full"), "/o=VLF"},
                       out_path, client, &keys));
  ASSERT_TRUE(AwaitOutput(out_path, [](const std::string& s) {
    return CountMarks(ParseBlockMarks(s), "o") >= 40;
  })) << ReadFile(out_path);
  ASSERT_TRUE(SendKeys(&keys, "o"));
  ASSERT_TRUE(AwaitOutput(out_path, [](const std::string& s) {
    return CountMarks(ParseBlockMarks(s), "O15 ") >= 3;
  })) << ReadFile(out_path);
  CloseKeys(&keys);
  EXPECT_EQ(Wait(client, kRunTimeoutMs), 1);  // ended with the output closed: an error
  std::string out = ReadFile(out_path);
  BlockMarks m = ParseBlockMarks(out);
  int written = CountMarks(m, "o");
  EXPECT_GE(written, 40);
  EXPECT_EQ(m.marks, Marks({{written, {"o"}}, {CountMarks(m, "O15 "), {"O15 "}}})) << out;
  EXPECT_NE(m.rest.find(kEnd), std::string::npos) << m.rest;
}

TEST_F(DriverTest, LongStreamIdsAreCutToForty) {
  std::string forty = "A123456789B123456789C123456789D123456789";
  streams_ = {forty};
  std::string out;
  EXPECT_EQ(RunClient({LibraryPath(), "/o=" + forty + "-writer", "/i=" + forty + "-reader-tail"},
                      "", &out),
            0);
  EXPECT_NE(out.find("to transmit stream-ID \"" + forty + "\" ..."), std::string::npos) << out;
  EXPECT_NE(out.find("to receive stream-ID \"" + forty + "\" ..."), std::string::npos) << out;
  EXPECT_EQ(ParseBlockMarks(out).marks, Marks({{30, {"o", "."}}})) << out;
}

// With a stand-in library whose panel is closed by the user as soon as it opens, and one that
// has no panel: the closing ends the run, but never before the 30th block; ESC neither.
TEST_F(DriverTest, PanelAndEscEndTheRunNotBeforeThirtyBlocks) {
  struct Case {
    const char* name;
    std::string library;
    std::vector<std::string> options;
    std::string keys;
    int blocks;
    const char* panel_message;
  } cases[] = {
      {"ESC first", "fake_svx_full", {"/o=VLF"}, "\x1b" + std::string(40, 'x'), 30, nullptr},
      {"keys beyond 30", "fake_svx_full", {"/o=VLF"}, std::string(50, 'x'), 51, nullptr},
      {"panel closed",
       "fake_svx_full",
       {"/c", "/o=VLF"},
       std::string(50, 'x'),
       30,
       "\r\nSuccessfully opened the control panel."},
      {"no panel",
       "fake_svx_bare",
       {"/c", "/o=VLF"},
       std::string(50, 'x'),
       51,
       "\r\nCouldn't open the control panel: function not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {Library(c.library)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string out;
    EXPECT_EQ(RunClient(args, c.keys, &out), 0);
    BlockMarks m = ParseBlockMarks(out);
    EXPECT_EQ(m.marks, Marks({{c.blocks, {"o"}}})) << out;
    if (c.panel_message) {
      EXPECT_NE(out.find(c.panel_message), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("Waiting for the Sonvexa control panel"), std::string::npos) << out;
    EXPECT_NE(m.rest.find(kEnd), std::string::npos) << m.rest;
  }
}

TEST_F(DriverTest, WinampLineShowsWhatTheLibraryAnswers) {
  std::string out;
  EXPECT_EQ(RunClient({Library("fake_svx_full")}, "", &out), 0);
  EXPECT_NE(out.find("\r\nWinamp: SR=22050, 1 channels, initialized=1, paused=0. "),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace svx::test
