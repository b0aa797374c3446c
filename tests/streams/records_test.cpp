// Each block's record under a writer that runs ahead of its readers, between processes: a
// reader gets the record of the block its read begins in, or none, never another block's or
// one made of two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace svx::test {
namespace {

struct RecordReader {
  std::string name;
  int block, pace_ms;
};

struct RecordCase {
  const char* stream;
  int writer_block;
  long long points;
  std::vector<RecordReader> readers;
  // A reader that reads in the writer's block size and keeps up gets most records.
  const char* must_get_records;
};

class StreamRecordsTest : public StreamFixture {};

// The writer is not paced: it fills the ring as fast as the readers let it, so that records are
// rewritten while readers copy them, by the next block in the same segment (blocks shorter than
// a segment) and a lap later (readers close behind the writer).
TEST_F(StreamRecordsTest, ReadersGetTheirOwnBlocksRecordOrNone) {
  const RecordCase cases[] = {
      {"RecShort",
       128,
       12LL * 131072,
       {{"same", 128, 0}, {"small", 48, 0}, {"uneven", 200, 0}, {"slow", 2048, 1}},
       "same"},
      {"RecLap",
       1024,
       12LL * 131072,
       {{"close", 48, 0}, {"whole", 1024, 0}, {"slow", 4096, 1}},
       "whole"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.stream);
    Prime(c.stream, 2);
    std::vector<Peer*> readers;
    std::string ready;
    std::vector<std::string> files;
    for (const RecordReader& r : c.readers) {
      std::string file = HandshakeFile(std::string(c.stream) + "-ready-" + r.name);
      ready += (ready.empty() ? "" : ";") + file;
      files.push_back(file);
      readers.push_back(
          Start("reader", {"stream=" + std::string(c.stream), "name=" + r.name, "channels=2",
                           "points=" + std::to_string(c.points), "block=" + std::to_string(r.block),
                           "pace=" + std::to_string(r.pace_ms), "tally=1", "ready=" + file}));
    }
    for (const std::string& f : files) AwaitFile(f);
    Peer* writer = Start(
        "writer",
        {"stream=" + std::string(c.stream), "channels=2", "points=" + std::to_string(c.points),
         "block=" + std::to_string(c.writer_block), "timeout=5000", "wait=" + ready});
    const std::string w = FinishOk(writer, 300000);
    EXPECT_EQ(FieldNumber(w, "written"), c.points) << w;
    for (size_t i = 0; i < readers.size(); ++i) {
      const std::string& out = FinishOk(readers[i], 300000);
      // The counts show on every run, for comparison with other builds and machines.
      printf("%s %s\n", c.stream, out.c_str());
      EXPECT_EQ(FieldNumber(out, "read"), c.points) << out;
      EXPECT_EQ(FieldNumber(out, "wrong"), 0) << out;
      EXPECT_EQ(FieldNumber(out, "torn"), 0) << out;
      if (c.readers[i].name == c.must_get_records) {
        EXPECT_GT(FieldNumber(out, "own"), FieldNumber(out, "reads") / 4) << out;
      }
    }
  }
}

}  // namespace
}  // namespace svx::test
