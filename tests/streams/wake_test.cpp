// Waiting sides that are woken meet peers that only poll, and waiters whose peer dies: every
// point still arrives, every wait still ends by its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "stream_fixture.h"

namespace svx::test {
namespace {

using StreamWakeTest = StreamFixture;

constexpr long long kPoints = 3LL * 131072 + 500;  // three laps of a stereo ring and a bit

// The writer waits for room in the library; the reader never wakes it, so each wait is ended by
// the writer's own look after at most one step.
TEST_F(StreamWakeTest, PollingReaderGetsEveryPointFromAWaitingWriter) {
  Prime("WakePollR", 2);
  std::string ready = HandshakeFile("ready-poller");
  // The reader starts once the writer cannot write another block, whatever the machine's pace.
  Peer* reader = Start("pollreader", {"stream=WakePollR", "name=poller",
                                      "points=" + std::to_string(kPoints),
                                      "hold=" + std::to_string(131072 - 4096), "ready=" + ready});
  AwaitFile(ready);
  Peer* writer =
      Start("writer", {"stream=WakePollR", "channels=2", "points=" + std::to_string(kPoints),
                       "block=4096", "timeout=5000", "wait=" + ready});
  const std::string& wo = FinishOk(writer);
  const std::string& ro = FinishOk(reader);
  EXPECT_EQ(FieldNumber(wo, "written"), kPoints) << wo;
  EXPECT_LT(FieldNumber(wo, "min_left"), 4096) << "the writer never had to wait: " << wo;
  EXPECT_EQ(FieldNumber(ro, "read"), kPoints) << ro;
  EXPECT_EQ(FieldNumber(ro, "bad"), 0) << ro;
}

// The reader waits for points in the library; the writer never wakes it.
TEST_F(StreamWakeTest, WaitingReaderGetsEveryPointFromAPollingWriter) {
  Prime("WakePollW", 2);
  std::string ready = HandshakeFile("ready-waiter");
  Peer* reader = Start("reader", {"stream=WakePollW", "name=waiter", "channels=2",
                                  "points=" + std::to_string(kPoints), "block=3000",
                                  "timeout=20000", "ready=" + ready});
  AwaitFile(ready);
  Peer* writer = Start("pollwriter", {"stream=WakePollW", "points=" + std::to_string(kPoints),
                                      "block=4096", "wait=" + ready});
  const std::string& wo = FinishOk(writer);
  const std::string& ro = FinishOk(reader);
  EXPECT_EQ(FieldNumber(wo, "written"), kPoints) << wo;
  EXPECT_EQ(FieldNumber(ro, "read"), kPoints) << ro;
  EXPECT_EQ(FieldNumber(ro, "bad"), 0) << ro;
}

// A reader waits on a stream whose writer is killed: nobody will wake it, its time-out ends it.
TEST_F(StreamWakeTest, ReaderWhoseWriterDiesEndsByItsTimeout) {
  Prime("WakeDies", 2);
  std::string held = HandshakeFile("held");
  std::string stop = HandshakeFile("stop");
  Peer* leaver = Start("leave", {"stream=WakeDies", "ready=" + held, "stop=" + stop});
  AwaitFile(held);
  std::string ready = HandshakeFile("ready-waiter");
  auto begin = std::chrono::steady_clock::now();
  Peer* reader = Start("reader", {"stream=WakeDies", "name=waiter", "channels=2", "points=4096",
                                  "block=4096", "timeout=1500", "ready=" + ready});
  AwaitFile(ready);
  Kill(&leaver->process);
  leaver->done = true;  // killed: no output to check
  const std::string& ro = Finish(reader);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_NE(ro.find("starved"), std::string::npos) << ro;
  EXPECT_LT(seconds, 30.0) << ro;
}

}  // namespace
}  // namespace svx::test
