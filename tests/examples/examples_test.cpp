// The examples of docs/integrating.md run as their users run them: the C reader in one process,
// the C writer in another, both linked against the real library.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace svx::test {
namespace {

TEST(ExamplesTest, ReaderGetsEveryBlockTheWriterWrites) {
  UsePrivateConfig();
  const std::string out = TempPath("example-reader.out");
  Process reader;
  ASSERT_TRUE(Spawn({ProgramPath("example_reader"), "ExampleTest", "100"}, &reader, out));
  // The reader says so once its slot is open; from then on it gets every point.
  for (int waited = 0; ReadFile(out).find("reading") == std::string::npos; waited += 20) {
    ASSERT_LT(waited, 60000) << "reader did not open: " << ReadFile(out);
    SleepMs(20);
  }
  std::string writer_out;
  EXPECT_EQ(svx::test::Run({ProgramPath("example_writer"), "ExampleTest", "100"}, &writer_out), 0)
      << writer_out;
  EXPECT_NE(writer_out.find("wrote 100 blocks of 1024 points to \"ExampleTest\""),
            std::string::npos)
      << writer_out;
  EXPECT_EQ(Wait(&reader, 60000), 0);
  const std::string said = ReadFile(out);
  EXPECT_NE(said.find("read 100 blocks at 48000 points/s, 100 with their record, 0 wrong"),
            std::string::npos)
      << said;
  RemoveFile(out);
}

// The reader opens before its writer, on an entry that remembers another stream's rate: the
// rate of the points comes from their records. And once the writer has gone the reader is told
// so, instead of waiting on for points that will never come.
TEST(ExamplesTest, ReaderTakesTheWritersRateAndSeesItGo) {
  UsePrivateConfig();
  std::string primed;
  // 44100 points per second stay in the entry (and the INI file) after this writer ends.
  ASSERT_EQ(svx::test::Run({ProgramPath("example_writer"), "ExampleRate", "1", "44100"}, &primed),
            0)
      << primed;
  const std::string out = TempPath("example-rate-reader.out");
  Process reader;
  ASSERT_TRUE(Spawn({ProgramPath("example_reader"), "ExampleRate", "100"}, &reader, out));
  for (int waited = 0; ReadFile(out).find("reading") == std::string::npos; waited += 20) {
    ASSERT_LT(waited, 60000) << "reader did not open: " << ReadFile(out);
    SleepMs(20);
  }
  std::string writer_out;
  EXPECT_EQ(svx::test::Run({ProgramPath("example_writer"), "ExampleRate", "40"}, &writer_out), 0)
      << writer_out;
  EXPECT_EQ(Wait(&reader, 60000), 1);  // 40 of the 100 blocks asked for
  const std::string said = ReadFile(out);
  EXPECT_NE(said.find("the writer has gone"), std::string::npos) << said;
  EXPECT_NE(said.find("read 40 blocks at 48000 points/s, 40 with their record, 0 wrong"),
            std::string::npos)
      << said;
  RemoveFile(out);
}

}  // namespace
}  // namespace svx::test
