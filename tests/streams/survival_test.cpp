// Streams outlive the processes that use them: readers and writers whose processes were killed
// (kill -9, TerminateProcess) are closed by whoever waits for them or needs their place, while
// live ones, however slow, keep what they have.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sonvexa.h"
#include "stream_fixture.h"
#include "support/process.h"

namespace svx::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEnded = "of a process that ended: connection closed";

class SurvivalTest : public StreamFixture {
 protected:
  // A peer holding `count` readers on `stream` until killed (or until *stop appears).
  Peer* Hold(const std::string& stream, const std::string& name, int count) {
    std::string tag = stream + "-" + name;
    std::string ready = HandshakeFile("ready-" + tag);
    Peer* p = Start("hold", {"stream=" + stream, "name=" + name, "count=" + std::to_string(count),
                             "ready=" + ready, "stop=" + HandshakeFile("stop-" + tag)});
    AwaitFile(ready);
    return p;
  }
  // A writer that has opened `stream` and waits for `go` before it writes `points`.
  Peer* OpenWriter(const std::string& stream, const std::string& go, long long points = 0) {
    std::string ready = HandshakeFile("ready-writer-" + stream + std::to_string(++writers_));
    Peer* p = Start("writer", {"stream=" + stream, "points=" + std::to_string(points),
                               "ready=" + ready, "wait=" + go});
    AwaitFile(ready);
    return p;
  }
  static void KillPeer(Peer* p) {
    Kill(&p->process);
    p->done = true;
  }
  // Result of a writer open in another process.
  long long WriterOpen(const std::string& stream) {
    Peer* p = Start("prime", {"stream=" + stream});
    return FieldNumber(Finish(p), "open");
  }
  long long ReaderOpen(const std::string& stream, const std::string& name = "probe") {
    return FieldNumber(FinishOk(Start("probe", {"stream=" + stream, "name=" + name})), "open");
  }

 private:
  int writers_ = 0;
};

// Texts of the event history that contain `part`.
int CountEvents(const SVX_SourceTable* t, const std::string& part) {
  int n = 0;
  for (const SVX_EventEntry& e : t->events) {
    if (std::string(e.szText, strnlen(e.szText, sizeof(e.szText))).find(part) != std::string::npos)
      ++n;
  }
  return n;
}

// A reader that never reads holds the writer back until its process is killed; then the writer
// goes on at once, the live reader gets every point in order, the slot is free and the event
// is logged.
TEST_F(SurvivalTest, KilledReaderNoLongerHoldsBackTheWriter) {
  Prime("Survive", 2);
  const std::string live_ready = HandshakeFile("live-ready");
  Peer* live = Start("reader", {"stream=Survive", "name=live", "points=400000",
                                "ready=" + live_ready, "timeout=30000"});
  AwaitFile(live_ready);
  Peer* doomed = Hold("Survive", "doomed", 1);
  StreamViews views;
  ASSERT_TRUE(views.Open("Survive"));
  const SVX_StreamBuffer* b = views.b;
  const SVX_SourceEntry* e = views.e;
  ASSERT_STREQ(b->slots[1].szReaderName, "doomed");

  Peer* writer = Start("writer", {"stream=Survive", "points=400000", "timeout=200"});
  // Stuck: the write position has not moved for half a second.
  int32_t seen = -1;
  for (int still = 0, waited = 0; still < 500 && waited < 30000; waited += 10) {
    int32_t now = b->iWriteIndex;
    still = now == seen && now != 0 ? still + 10 : 0;
    seen = now;
    SleepMs(10);
  }
  ASSERT_NE(seen, 0);
  EXPECT_EQ(b->slots[1].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);

  KillPeer(doomed);
  const Clock::time_point killed = Clock::now();
  while (b->iWriteIndex == seen && Clock::now() - killed < std::chrono::seconds(10)) {
  }
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  printf("the writer went on %lld ms after the reader was killed\n", ms);
  RecordProperty("writer_goes_on_ms", std::to_string(ms));
  EXPECT_LT(ms, 1500);

  FinishOk(writer);
  FinishOk(live);
  EXPECT_EQ(b->slots[1].iSlotFlags & SVX_SLOT_IN_USE, 0u);
  EXPECT_EQ(e->SlotMirror[1].iSlotFlags & SVX_SLOT_IN_USE, 0u);
  EXPECT_EQ(
      CountEvents(views.table.As<SVX_SourceTable>(), std::string("Reader 'doomed' ") + kEnded), 1);
}

// All 17 slots are held by readers of a killed process: the next reader that opens gets one.
TEST_F(SurvivalTest, SlotsOfKilledReadersGoToTheNextReader) {
  const std::string go = HandshakeFile("go");
  Peer* writer = OpenWriter("Dead17", go);  // keeps the stream while its readers die
  Peer* doomed = Hold("Dead17", "d", 17);
  SharedView table, buffer;
  ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
  ASSERT_TRUE(buffer.Open("SonvexaBuffer_Dead17", sizeof(SVX_StreamBuffer)));
  KillPeer(doomed);
  const SVX_SourceTable* t = table.As<SVX_SourceTable>();
  const SVX_SourceEntry* e = FindEntry(t, "Dead17");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ReaderOpen("Dead17"), (e - t->entries) * 256);  // slot 0 again
  EXPECT_STREQ(buffer.As<SVX_StreamBuffer>()->slots[0].szReaderName, "probe");
  for (int j = 1; j < SVX_SLOT_COUNT; ++j) {
    EXPECT_EQ(buffer.As<SVX_StreamBuffer>()->slots[j].iSlotFlags & SVX_SLOT_IN_USE, 0u) << j;
  }
  EXPECT_EQ(CountEvents(t, kEnded), 17);
  Publish(go);
  FinishOk(writer);
}

// A second live writer is refused with -22; once the first one's process is killed, a waiting
// reader shows the stream closed and a new writer takes it over.
TEST_F(SurvivalTest, KilledWriterIsTakenOverALiveOneIsNot) {
  const std::string go = HandshakeFile("go");
  Peer* first = OpenWriter("Writers", go);
  EXPECT_EQ(WriterOpen("Writers"), SVX_RESULT_ANOTHER_WRITER);
  StreamViews views;
  ASSERT_TRUE(views.Open("Writers"));
  const SVX_StreamBuffer* b = views.b;
  const SVX_SourceEntry* e = views.e;
  EXPECT_EQ(b->iFlags & SVX_WRITER_OPEN, SVX_WRITER_OPEN);

  KillPeer(first);
  Peer* reader = Start("reader", {"stream=Writers", "points=1", "timeout=400"});
  Finish(reader);  // starved: nobody writes
  EXPECT_EQ(b->iFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_EQ(e->iOutputFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_GE(WriterOpen("Writers"), 0);
}

// A reader that is only slow holds the writer back for seconds and loses nothing.
TEST_F(SurvivalTest, SlowReaderIsNeverClosed) {
  Prime("Slow", 2);
  const std::string ready = HandshakeFile("slow-ready");
  Peer* slow = Start("reader", {"stream=Slow", "name=slow", "points=200000", "block=16384",
                                "pace=400", "ready=" + ready, "timeout=30000"});
  AwaitFile(ready);
  SharedView table;
  ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
  Peer* writer = Start("writer", {"stream=Slow", "points=200000", "timeout=100"});
  FinishOk(writer);
  const std::string& out = FinishOk(slow);
  EXPECT_EQ(FieldNumber(out, "read"), 200000) << out;
  EXPECT_EQ(CountEvents(table.As<SVX_SourceTable>(), kEnded), 0);
}

// Eight streams in use take every entry: a ninth name gets none and the eight keep their
// entries. When the process that used one of them is killed, its entry goes to the new name.
TEST_F(SurvivalTest, NewStreamTakesOnlyAnEntryNobodyAliveUses) {
  Peer* holders[8];
  for (int i = 0; i < 8; ++i) holders[i] = Hold("Busy" + std::to_string(i + 1), "h", 1);
  SharedView table, dead;
  ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
  const SVX_SourceTable* t = table.As<SVX_SourceTable>();
  int32_t channels[8];
  for (int i = 0; i < 8; ++i) channels[i] = t->entries[i].nChannelsPerSamplePoint;
  EXPECT_EQ(ReaderOpen("Busy9"), SVX_RESULT_INVALID_HANDLE);
  EXPECT_EQ(WriterOpen("Busy9"), SVX_RESULT_INVALID_HANDLE);
  for (int i = 0; i < 8; ++i) {
    const SVX_SourceEntry* e = FindEntry(t, "Busy" + std::to_string(i + 1));
    ASSERT_NE(e, nullptr) << "Busy" << i + 1 << " lost its entry";
    EXPECT_EQ(t->entries[i].nChannelsPerSamplePoint, channels[i]) << i;
  }
  const long long third = FindEntry(t, "Busy3") - t->entries;
  // The killed holder's buffer stays, with its slot in use, as long as someone has it open.
  ASSERT_TRUE(dead.Open("SonvexaBuffer_Busy3", sizeof(SVX_StreamBuffer)));
  KillPeer(holders[2]);
  EXPECT_EQ(ReaderOpen("Busy9"), third * 256);
  EXPECT_STREQ(t->entries[third].StreamID, "Busy9");
  dead.Close();
  for (int i = 0; i < 8; ++i) {
    if (i != 2) KillPeer(holders[i]);
  }
}

}  // namespace
}  // namespace svx::test
