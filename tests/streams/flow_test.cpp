// One writer and several readers in separate processes on one stream, through the real library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace svx::test {
namespace {

struct ReaderPlan {
  std::string name;
  int block, pace_ms, stride;
};

class StreamFlowTest : public StreamFixture {
 protected:
  // Starts the readers, then a writer once all of them have opened; returns the writer's output
  // after checking that everyone ended well and that every reader got every point.
  std::string RunFlow(const std::string& stream, int channels, long long points, int block,
                      int timeout_ms, const std::vector<ReaderPlan>& plans,
                      std::vector<std::string>* reader_outputs) {
    std::vector<Peer*> readers;
    std::string ready;
    for (const ReaderPlan& r : plans) {
      std::string file = HandshakeFile("ready-" + r.name);
      ready += (ready.empty() ? "" : ";") + file;
      readers.push_back(Start(
          "reader", {"stream=" + stream, "name=" + r.name, "channels=" + std::to_string(channels),
                     "stride=" + std::to_string(r.stride), "points=" + std::to_string(points),
                     "block=" + std::to_string(r.block), "pace=" + std::to_string(r.pace_ms),
                     "ready=" + file}));
      // One at a time, so that slots and names come out in the order of the list.
      AwaitFile(file);
    }
    Peer* writer =
        Start("writer", {"stream=" + stream, "channels=" + std::to_string(channels),
                         "points=" + std::to_string(points), "block=" + std::to_string(block),
                         "timeout=" + std::to_string(timeout_ms), "report=1", "wait=" + ready});
    std::string out = FinishOk(writer);
    for (Peer* r : readers) {
      const std::string& ro = FinishOk(r);
      EXPECT_EQ(FieldNumber(ro, "read"), points) << ro;
      EXPECT_EQ(FieldNumber(ro, "bad"), 0) << ro;
      reader_outputs->push_back(ro);
    }
    EXPECT_EQ(FieldNumber(out, "written"), points) << out;
    EXPECT_EQ(FieldNumber(out, "bad"), 0) << out;
    return out;
  }
};

// Four and a bit laps of a stereo ring. The slow reader pauses longer than the writer's time-out
// between reads, so the writer has to wait for it (and give up now and then with -20 after
// exactly 150 ms); the others read as fast as they can, in block sizes that do not match the
// writer's. A reader whose reads start where blocks start gets every block's record.
TEST_F(StreamFlowTest, ReadersAtDifferentPacesGetEveryPointInOrder) {
  Prime("FlowWrap", 2);
  const long long points = 4LL * 131072 + 1000;
  std::vector<std::string> outs;
  std::string w =
      RunFlow("FlowWrap", 2, points, 3000, 120,
              {{"fast", 3000, 0, 2}, {"odd", 1024, 0, 3}, {"slow", 48000, 250, 2}}, &outs);
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_GT(FieldNumber(w, "full"), 0) << "the slow reader never held the writer back: " << w;
  EXPECT_LT(FieldNumber(w, "min_left"), 3000) << "the writer never used the whole ring: " << w;
  EXPECT_EQ(FieldNumber(w, "buffer_channels"), 2) << w;
  EXPECT_EQ(FieldNumber(w, "write_index"), points * 2 % 262144) << w;
  EXPECT_GT(FieldNumber(outs[0], "records"), 0) << outs[0];
  // Reads of 1024 points meet a block start (within 64 points) now and then, off by a few points.
  EXPECT_GT(FieldNumber(outs[1], "records"), 1) << outs[1];
  EXPECT_EQ(FieldNumber(outs[2], "records"), FieldNumber(outs[2], "reads")) << outs[2];
}

// Three channels use 262143 floats of the ring: a point never straddles its end.
TEST_F(StreamFlowTest, ThreeChannelsWrapAtTheLastWholePoint) {
  Prime("Tri", 3);
  const long long points = 4LL * 87381 + 500;
  std::vector<std::string> outs;
  std::string w = RunFlow("Tri", 3, points, 4000, 5000,
                          {{"tri-aligned", 4000, 0, 3}, {"tri-odd", 777, 1, 4}}, &outs);
  EXPECT_EQ(FieldNumber(w, "buffer_channels"), 3) << w;
  EXPECT_EQ(FieldNumber(w, "write_index"), points * 3 % 262143) << w;
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_GT(FieldNumber(outs[0], "records"), 0) << outs[0];
}

// A reader that opens and never reads: the stereo ring takes 131071 points and then no more;
// the next write gives -20 at once with time-out 0 and after three sleeps with time-out 120.
TEST_F(StreamFlowTest, WriterStopsInFrontOfAReaderThatNeverReads) {
  std::string ready = HandshakeFile("ready"), stop = HandshakeFile("stop");
  Peer* idle = Start("hold", {"stream=Full", "name=idle", "ready=" + ready, "stop=" + stop});
  AwaitFile(ready);
  Peer* fill = Start("fill", {"stream=Full", "wait=" + ready});
  std::string out = FinishOk(fill);
  Publish(stop);
  FinishOk(idle);
  EXPECT_EQ(FieldNumber(out, "failed"), 0) << out;
  EXPECT_EQ(FieldNumber(out, "left"), 0) << out;
  EXPECT_EQ(FieldNumber(out, "r0"), -20) << out;
  EXPECT_EQ(FieldNumber(out, "w0"), 0) << out;
  EXPECT_EQ(FieldNumber(out, "r120"), -20) << out;
  EXPECT_EQ(FieldNumber(out, "w120"), 150) << out;
}

}  // namespace
}  // namespace svx::test
