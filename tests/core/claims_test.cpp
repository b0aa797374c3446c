// Who holds a slot or the writer side: the clean-up of a process that ended against an open at
// the same moment, and handles that this process does not (or no longer) hold.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "connections.h"
#include "core_fixture.h"
#include "peer_liveness.h"
#include "sonvexa.h"

namespace svx::test {
namespace {

using ClaimsTest = CoreTest;

// An instance number no process holds: what a killed process's number looks like.
int32_t DeadInstance(int k) {
  return g_process.instanceNumber + 100000 + k;
}

// A cleaner that keeps closing dead writers while writers of processes that ended are replaced
// by this process's writer: every open must stay open.
TEST_F(ClaimsTest, DeadWriterCleanupNeverUndoesTheWriterThatReplacedIt) {
  int32_t w = OpenWriter("Claims", 2);
  SVX_CloseAudioOutput(w);
  SVX_StreamBuffer* b = view(0);
  SVX_SourceEntry* e = &entry(0);
  std::atomic<bool> stop{false};
  std::thread cleaner([&] {
    while (!stop.load()) CloseDeadWriter(b, e);
  });
  int undone = 0;
  const int tries = 20000;
  for (int k = 0; k < tries; ++k) {
    // What a writer leaves whose process was killed while it had the stream open.
    std::atomic_ref<int32_t>(WriterClaim(b)).store(DeadInstance(k));
    std::atomic_ref<int32_t>(b->iWriterInstance).store(DeadInstance(k));
    std::atomic_ref<uint32_t>(b->iFlags).fetch_or(SVX_WRITER_OPEN);
    int32_t h = SVX_OpenAudioOutput("Claims", nullptr, 48000.0, 2);
    ASSERT_GE(h, 0) << k;
    if (SVX_CanWriteOutput(h) < 0 || !(std::atomic_ref<uint32_t>(b->iFlags).load() &
                                       SVX_WRITER_OPEN)) {
      ++undone;
    }
    SVX_CloseAudioOutput(h);
  }
  stop = true;
  cleaner.join();
  printf("%d of %d opens undone by the clean-up\n", undone, tries);
  EXPECT_EQ(undone, 0);
}

// The same for readers: slots of readers whose processes ended are closed by a cleaner while
// this process opens readers into them.
TEST_F(ClaimsTest, DeadReaderCleanupNeverClosesASlotClaimedMeanwhile) {
  OpenWriter("Claims", 2);
  SVX_StreamBuffer* b = view(0);
  SVX_SourceEntry* e = &entry(0);
  std::atomic<bool> stop{false};
  std::thread cleaner([&] {
    while (!stop.load()) CloseDeadReaders(b, e);
  });
  int lost = 0;
  const int tries = 20000;
  for (int k = 0; k < tries; ++k) {
    SVX_ConnectionSlot& s = b->slots[0];
    // A reader of a process that ended, in the slot the next open would take.
    int32_t free = 0;
    if (std::atomic_ref<int32_t>(SlotClaim(s)).compare_exchange_strong(free, DeadInstance(k))) {
      std::atomic_ref<uint32_t>(s.iSlotFlags).store(SVX_SLOT_IN_USE);
    }
    int32_t h = SVX_OpenAudioInput("Claims", "r", 0, nullptr, 2, 0, 0, nullptr);
    ASSERT_GE(h, 0) << k;
    SVX_ConnectionSlot& mine = b->slots[h % 256];
    float buf[2];
    if (!(std::atomic_ref<uint32_t>(mine.iSlotFlags).load() & SVX_SLOT_IN_USE) ||
        std::atomic_ref<int32_t>(SlotClaim(mine)).load() != g_process.instanceNumber ||
        SVX_ReadInputSamplePoints(h, buf, 1, 2, 0, nullptr, nullptr) != 0) {
      ++lost;
    }
    SVX_CloseAudioInput(h);
  }
  stop = true;
  cleaner.join();
  printf("%d of %d readers lost their slot to the clean-up\n", lost, tries);
  EXPECT_EQ(lost, 0);
}

// Writer and reader handles never share a number, and a handle this process does not hold gets
// -17 from every call: closed ones, the other role's, and numbers nobody opened.
TEST_F(ClaimsTest, HandlesThisProcessDoesNotHoldAreRefusedByEveryCall) {
  const int32_t writer = OpenWriter("Claims", 2);
  const int32_t reader = OpenReader("Claims", "r");
  ASSERT_NE(writer, reader);
  EXPECT_EQ(writer, SVX_WRITER_HANDLE_SLOT);  // entry 0
  EXPECT_EQ(reader, 0);                       // entry 0, slot 0
  const int32_t closed_writer = OpenWriter("Closed", 2);
  SVX_CloseAudioOutput(closed_writer);
  const int32_t closed_reader = OpenReader("Closed", "gone");
  SVX_CloseAudioInput(closed_reader);
  ASSERT_GE(SVX_CanWriteOutput(writer), 0);
  float buf[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    int32_t handle;
    bool as_writer, as_reader;  // true: the call must be refused
  } cases[] = {
      {"writer", writer, false, true},
      {"reader", reader, true, false},
      {"closed writer", closed_writer, true, true},
      {"closed reader", closed_reader, true, true},
      {"a slot nobody opened", 5, true, true},
      {"a writer of an entry without a writer", 2 * 256 + SVX_WRITER_HANDLE_SLOT, true, true},
      {"slot 17", 17, true, true},
      {"negative", -1, true, true},
      {"INT_MIN", INT_MIN, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t write_index = view(0)->iWriteIndex;
    int32_t w = SVX_WriteOutputSamplePoints(c.handle, buf, 2, 2, 0, nullptr, nullptr);
    int32_t can = SVX_CanWriteOutput(c.handle);
    int32_t r = SVX_ReadInputSamplePoints(c.handle, buf, 1, 2, 0, nullptr, nullptr);
    if (c.as_writer) {
      EXPECT_EQ(w, SVX_RESULT_INVALID_HANDLE);
      EXPECT_EQ(can, SVX_RESULT_INVALID_HANDLE);
      EXPECT_EQ(view(0)->iWriteIndex, write_index);
    } else {
      EXPECT_GE(w, 0);
      EXPECT_GE(can, 0);
    }
    if (c.as_reader) {
      EXPECT_EQ(r, SVX_RESULT_INVALID_HANDLE);
    } else {
      EXPECT_GE(r, 0);
    }
  }
  // Closing a handle of the other role, or one already closed, changes nothing.
  SVX_CloseAudioInput(writer);
  SVX_CloseAudioOutput(reader);
  SVX_CloseAudioOutput(closed_writer);
  EXPECT_EQ(view(0)->iFlags & SVX_WRITER_OPEN, SVX_WRITER_OPEN);
  EXPECT_EQ(view(0)->slots[0].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);
  EXPECT_GE(SVX_CanWriteOutput(writer), 0);
}

}  // namespace
}  // namespace svx::test
