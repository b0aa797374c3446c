// Reader connection slots shared by several processes: names, the 17-slot limit, closing, and
// what a process that ends without closing leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "sonvexa.h"
#include "stream_fixture.h"

namespace svx::test {
namespace {

class StreamSlotsTest : public StreamFixture {
 protected:
  // Starts a peer holding `count` readers named name (or name1..nameN) and waits until they are
  // open; the returned peer leaves, without closing them, once *stop is published.
  Peer* Hold(const std::string& stream, const std::string& name, int count, std::string* stop) {
    std::string tag = name + std::to_string(++holders_);
    std::string ready = HandshakeFile("ready-" + tag);
    *stop = HandshakeFile("stop-" + tag);
    Peer* p = Start("hold", {"stream=" + stream, "name=" + name, "count=" + std::to_string(count),
                             "ready=" + ready, "stop=" + *stop});
    AwaitFile(ready);
    return p;
  }
  void Release(Peer* p, const std::string& stop) {
    Publish(stop);
    FinishOk(p);
  }

 private:
  int holders_ = 0;
};

TEST_F(StreamSlotsTest, SameReaderNameInThreeProcessesGetsNumbered) {
  std::string stops[3];
  Peer* holders[3];
  for (int i = 0; i < 3; ++i) holders[i] = Hold("Names", "Winamp", 1, &stops[i]);
  StreamViews views;
  ASSERT_TRUE(views.Open("Names"));
  const SVX_StreamBuffer* b = views.b;
  const SVX_SourceEntry* e = views.e;
  const char* expected[3] = {"Winamp", "Winamp[2]", "Winamp[3]"};
  for (int j = 0; j < 3; ++j) {
    EXPECT_STREQ(b->slots[j].szReaderName, expected[j]);
    EXPECT_EQ(b->slots[j].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);
    EXPECT_STREQ(e->SlotMirror[j].szReaderName, expected[j]);
  }
  EXPECT_NE(b->slots[0].iOwnerInstance, b->slots[1].iOwnerInstance);
  EXPECT_NE(b->slots[1].iOwnerInstance, b->slots[2].iOwnerInstance);
  EXPECT_EQ(b->slots[3].iSlotFlags & SVX_SLOT_IN_USE, 0u);
  views.Close();
  for (int i = 0; i < 3; ++i) Release(holders[i], stops[i]);
}

// 17 readers in three processes take every slot; an 18th open is refused. When one process ends
// with its readers open, its slots become free again (in the buffer and in the table's mirror)
// and the next open takes the lowest of them; a closed reader's handle reads -17.
TEST_F(StreamSlotsTest, SeventeenReadersFillEverySlotAndAnEndingProcessFreesItsOwn) {
  std::string stop_a, stop_b, stop_c;
  Peer* a = Hold("Slots", "a", 6, &stop_a);
  Peer* b = Hold("Slots", "b", 6, &stop_b);
  Peer* c = Hold("Slots", "c", 5, &stop_c);

  std::string refused = FinishOk(Start("probe", {"stream=Slots", "name=extra"}));
  EXPECT_EQ(FieldNumber(refused, "open"), -17) << refused;

  StreamViews views;
  ASSERT_TRUE(views.Open("Slots"));
  const SVX_StreamBuffer* view = views.b;
  const SVX_SourceEntry* e = views.e;
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    EXPECT_EQ(view->slots[j].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE) << "slot " << j;
  }
  EXPECT_STREQ(view->slots[0].szReaderName, "a1");
  EXPECT_STREQ(view->slots[6].szReaderName, "b1");
  EXPECT_STREQ(view->slots[16].szReaderName, "c5");

  Release(c, stop_c);
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    uint32_t want = j < 12 ? SVX_SLOT_IN_USE : 0;
    EXPECT_EQ(view->slots[j].iSlotFlags & SVX_SLOT_IN_USE, want) << "slot " << j;
    EXPECT_EQ(e->SlotMirror[j].iSlotFlags & SVX_SLOT_IN_USE, want) << "mirror " << j;
  }

  std::string taken = FinishOk(Start("probe", {"stream=Slots", "name=extra"}));
  EXPECT_GE(FieldNumber(taken, "open"), 0) << taken;
  EXPECT_EQ(FieldNumber(taken, "slot"), 12) << taken;
  EXPECT_EQ(FieldNumber(taken, "after_close"), -17) << taken;
  EXPECT_EQ(view->slots[12].iSlotFlags & SVX_SLOT_IN_USE, 0u);

  views.Close();
  Release(a, stop_a);
  Release(b, stop_b);
}

// A process that ends with a writer and a reader open leaves both marked closed, in the buffer
// and in the table, while the other process's reader stays open.
TEST_F(StreamSlotsTest, ProcessEndingWithStreamsOpenLeavesThemClosed) {
  std::string stop_keeper;
  Peer* keeper = Hold("Leave", "keeper", 1, &stop_keeper);
  std::string ready = HandshakeFile("ready-leaver"), stop = HandshakeFile("stop-leaver");
  Peer* leaver = Start("leave", {"stream=Leave", "ready=" + ready, "stop=" + stop});
  AwaitFile(ready);

  StreamViews views;
  ASSERT_TRUE(views.Open("Leave"));
  const SVX_StreamBuffer* b = views.b;
  const SVX_SourceEntry* e = views.e;
  EXPECT_EQ(b->iFlags & SVX_WRITER_OPEN, SVX_WRITER_OPEN);
  EXPECT_EQ(e->iOutputFlags & SVX_WRITER_OPEN, SVX_WRITER_OPEN);
  EXPECT_STREQ(b->slots[1].szReaderName, "leaver");
  EXPECT_EQ(b->slots[1].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);

  Publish(stop);
  FinishOk(leaver);
  EXPECT_EQ(b->iFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_EQ(e->iOutputFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_EQ(b->slots[1].iSlotFlags & SVX_SLOT_IN_USE, 0u);
  EXPECT_EQ(e->SlotMirror[1].iSlotFlags & SVX_SLOT_IN_USE, 0u);
  EXPECT_EQ(b->slots[0].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);
  EXPECT_EQ(e->SlotMirror[0].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);

  views.Close();
  Release(keeper, stop_keeper);
}

}  // namespace
}  // namespace svx::test
