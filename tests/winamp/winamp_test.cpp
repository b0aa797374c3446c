// The player plug-in from a host of its own (winamp_host, written in C) that loads the real
// library by path; streams come from a writer in another process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_rate.h"
#include "support/process.h"

namespace svx::test {
namespace {

std::string Host() {
  return ProgramPath("winamp_host");
}

// Runs one scenario of the host to its end; its output explains a failure.
void RunScenario(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {Host(), args[0], LibraryPath()};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  std::string output;
  int code = Run(argv, &output, 120000);
  EXPECT_EQ(code, 0) << CommandLine(argv) << "\n" << output;
}

class WinampTest : public ::testing::Test {
 protected:
  void SetUp() override { UsePrivateConfig(); }
  // The common start of the files through which host and writer hand over (PREFIX_open, ...).
  std::string HandshakePrefix(const std::string& name) {
    std::string prefix = TempPath(name);
    for (const char* f : {"open", "ready", "done", "exited"}) RemoveFile(prefix + "_" + f);
    return prefix;
  }
  // Host scenario beside a writer process; `exited` is created when the writer has ended.
  void RunWithWriter(const std::string& dir, const std::vector<std::string>& host_args,
                     const std::vector<std::string>& writer_args) {
    std::vector<std::string> writer = {Host(), "writer", LibraryPath(), dir};
    writer.insert(writer.end(), writer_args.begin(), writer_args.end());
    std::vector<std::string> host = {Host(), host_args[0], LibraryPath(), dir};
    host.insert(host.end(), host_args.begin() + 1, host_args.end());
    std::string writer_out = dir + "_writer.txt", host_out = dir + "_host.txt";
    Process w, h;
    ASSERT_TRUE(Spawn(writer, &w, writer_out));
    ASSERT_TRUE(Spawn(host, &h, host_out));
    int writer_code = Wait(&w, 120000);
    WriteFile(dir + "_exited", "");
    int host_code = Wait(&h, 120000);
    EXPECT_EQ(writer_code, 0) << CommandLine(writer) << "\n" << ReadFile(writer_out);
    EXPECT_EQ(host_code, 0) << CommandLine(host) << "\n" << ReadFile(host_out);
  }
};

TEST_F(WinampTest, ModuleRecordNamesTitlesAndStatusTexts) {
  RunScenario({"module"});
}

TEST_F(WinampTest, ToneSamplesFrequencyPacingDisabledOutputDspAndPause) {
  // Stream rate, channels, the rate the output is opened with. The tone's step follows 44100 Hz
  // whatever the rate, so the samples are the same in every case.
  for (const auto& c : std::vector<std::vector<std::string>>{
           {"44100", "2", "44100"}, {"48000", "1", "48000"}, {"44150.3", "4", "44100"}}) {
    SCOPED_TRACE(c[0] + " Hz, " + c[1] + " channels");
    RunScenario({"tone", c[0], c[1], c[2]});
  }
}

TEST_F(WinampTest, StreamFromAnotherProcessPointByPointOverSeveralWraps) {
  // Channels, points (whole blocks, more than three times the ring), stream rate, output rate.
  for (const auto& c : std::vector<std::vector<std::string>>{{"1", "806400", "8000", "8000"},
                                                             {"2", "403200", "8000.6", "8001"},
                                                             {"4", "230400", "44150.3", "44100"}}) {
    SCOPED_TRACE(c[0] + " channels");
    std::string prefix = HandshakePrefix("winamp_stream_" + c[0]);
    RunWithWriter(prefix, {"stream", "VLF", c[0], c[1], c[3]}, {"VLF", c[0], c[1], c[2]});
  }
}

TEST_F(WinampTest, StopWhileTheWriterWaitsForRoom) {
  std::string prefix = HandshakePrefix("winamp_blocked");
  RunWithWriter(prefix, {"stop-blocked", "BLK"}, {"BLK", "2", "300000", "48000"});
}

TEST_F(WinampTest, PlayThreadWakesAWriterThatWaitsForIt) {
  RunScenario({"wake"});
}

TEST_F(WinampTest, HostilePositionsAndChannelCountsStayInsideTheRing) {
  RunScenario({"hostile"});
}

TEST_F(WinampTest, PlayWithoutStopFailuresAndLongNames) {
  RunScenario({"replay"});
}

TEST_F(WinampTest, UnloadWithoutStopEndsThePlayThread) {
  RunScenario({"unload"});
}

TEST(WinampSampleRate, StandardRatesAtTheEdgesOfTheirWindowsAndRoundingElsewhere) {
  struct Case {
    double rate;
    int32_t want;
  };
  const Case cases[] = {
      {5399.9, 5400},   {5400, 5512},       {5600, 5512},
      {5600.1, 5600},   {10899.9, 10900},   {10900, 11025},
      {11100, 11025},   {11100.1, 11100},   {21999.9, 22000},
      {22000, 22050},   {22100, 22050},     {22100.2, 22100},
      {31949.9, 31950}, {31950, 32000},     {32050, 32000},
      {32050.1, 32050}, {43999.9, 44000},   {44000, 44100},
      {44200, 44100},   {44200.1, 44200},   {47799.9, 47800},
      {47800, 48000},   {48200, 48000},     {48200.1, 48200},
      {95799.9, 95800}, {95800, 96000},     {96200, 96000},
      {96200.1, 96200}, {191499.9, 191500}, {191500, 192000},
      {192500, 192000}, {192500.1, 192500}, {8000, 8000},
      {8000.6, 8001},   {8000.5, 8000},     {44150.3, 44100},
      {0, 0},           {-3, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(winamp::SnapSampleRate(c.rate), c.want) << c.rate;
}

}  // namespace
}  // namespace svx::test
