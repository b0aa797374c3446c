// Waits that are woken: a reader waiting for points and a writer waiting for room return soon
// after the other side moved, and report the milliseconds they actually waited (a wait that only
// slept in 50 ms steps would report 150 for a move after 120 ms).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "connections.h"
#include "core_fixture.h"
#include "peer_liveness.h"

namespace svx::test {
namespace {

using StreamWaitTest = CoreTest;
using Clock = std::chrono::steady_clock;

constexpr int kMoveAfterMs = 120;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A busy machine may let a woken wait return late now and then, but a wait that only looks
// every 50 ms can never return within 150 ms of a move after 120 ms: the best of a few tries.
constexpr int kTries = 5;

TEST_F(StreamWaitTest, ReaderIsWokenByTheWrite) {
  int32_t w = OpenWriter("WakeRead", 2);
  int32_t r = OpenReader("WakeRead");
  int32_t best_waited = 1 << 30;
  double best_late = 1e9;
  for (int t = 0; t < kTries && (best_waited >= 150 || best_late >= 25.0); ++t) {
    int32_t got = -1, waited = -1;
    Clock::time_point returned;
    std::thread reader([&] {
      std::vector<float> dst(2 * 100);
      got = SVX_ReadInputSamplePoints(r, dst.data(), 100, 2, 5000, nullptr, &waited);
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kMoveAfterMs));
    ASSERT_GE(WriteRamp(w, 100, 2), 0);
    Clock::time_point written = Clock::now();
    reader.join();
    EXPECT_EQ(got, 100);
    EXPECT_GT(waited, 0);  // it did wait (its thread may have started late on a busy machine)
    if (waited < best_waited) best_waited = waited;
    if (MsBetween(written, returned) < best_late) best_late = MsBetween(written, returned);
  }
  EXPECT_LT(best_waited, 150);
  // Generous: a reader that only looked every 50 ms would come 30 ms late here.
  EXPECT_LT(best_late, 25.0);
}

TEST_F(StreamWaitTest, WriterIsWokenByTheRead) {
  int32_t w = OpenWriter("WakeWrite", 2);
  int32_t r = OpenReader("WakeWrite");
  int32_t to_fill = 131071;  // the whole stereo ring but one float pair
  int32_t best_waited = 1 << 30;
  double best_late = 1e9;
  for (int t = 0; t < kTries && (best_waited >= 150 || best_late >= 25.0); ++t) {
    ASSERT_EQ(WriteRamp(w, to_fill, 2), 0);
    int32_t left = -1, waited = -1;
    Clock::time_point returned;
    std::thread writer([&] {
      std::vector<float> src(2 * 100, 0.5f);
      left = SVX_WriteOutputSamplePoints(w, src.data(), 100, 2, 5000, nullptr, &waited);
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kMoveAfterMs));
    std::vector<float> dst(2 * 1000);
    ASSERT_EQ(SVX_ReadInputSamplePoints(r, dst.data(), 1000, 2, 0, nullptr, nullptr), 1000);
    Clock::time_point read = Clock::now();
    writer.join();
    EXPECT_EQ(left, 900);
    EXPECT_GT(waited, 0);  // it did wait (its thread may have started late on a busy machine)
    if (waited < best_waited) best_waited = waited;
    if (MsBetween(read, returned) < best_late) best_late = MsBetween(read, returned);
    to_fill = left;
  }
  EXPECT_LT(best_waited, 150);
  EXPECT_LT(best_late, 25.0);
}

// A writer waits for room that a reader holds; the reader's process is found dead and its slot
// taken back (here by this thread, as another process's open would do): the writer goes on at
// once. It has been woken by its reader before, so it no longer looks every 50 ms but only at
// its next look at the readers' liveness, 100 ms apart: without the wake-up it would come about
// 90 ms late.
TEST_F(StreamWaitTest, WriterIsWokenWhenItsDeadReadersSlotIsTakenBack) {
  int32_t w = OpenWriter("WakeReclaim", 2);
  int32_t r = OpenReader("WakeReclaim");
  const int32_t room = 131071;
  std::vector<float> src(2 * 1000, 0.5f), dst(2 * 1000);
  ASSERT_EQ(WriteRamp(w, room, 2), 0);
  std::thread first([&] {
    EXPECT_EQ(SVX_WriteOutputSamplePoints(w, src.data(), 1000, 2, 5000, nullptr, nullptr), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(SVX_ReadInputSamplePoints(r, dst.data(), 1000, 2, 0, nullptr, nullptr), 1000);
  first.join();  // woken by the read: the full ring again

  int32_t left = -1;
  Clock::time_point returned;
  std::thread writer([&] {
    left = SVX_WriteOutputSamplePoints(w, src.data(), 1000, 2, 5000, nullptr, nullptr);
    returned = Clock::now();
  });
  // Just after one of the writer's looks at its readers, so that the next one is far.
  std::this_thread::sleep_for(std::chrono::milliseconds(kMoveAfterMs));
  const uint32_t look = g_process.peerLookMs[r / 256].load();
  while (g_process.peerLookMs[r / 256].load() == look) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  SVX_StreamBuffer* b = view(r / 256);
  // A process that ended holds the slot.
  std::atomic_ref<int32_t>(b->slots[r % 256].iOwnerInstance).store(0x7ffffff0);
  std::atomic_ref<int32_t>(SlotClaim(b->slots[r % 256])).store(0x7ffffff0);
  ASSERT_EQ(CloseDeadReaders(b, &entry(r / 256)), 1);
  Clock::time_point reclaimed = Clock::now();
  writer.join();
  EXPECT_GE(left, 0);
  EXPECT_LT(MsBetween(reclaimed, returned), 25.0);
}

}  // namespace
}  // namespace svx::test
