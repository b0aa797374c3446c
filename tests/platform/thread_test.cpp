// Threads as the player and the driver use them: a suspended start, a bounded wait, the result,
// and a handle let go while the thread still runs.
#include <gtest/gtest.h>

#include <atomic>

#include "os.h"
#include "thread.h"

namespace {

int32_t CountOnce(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return -1;
}

int32_t RunUntilKilled(void* arg) {
  auto* kill = static_cast<std::atomic<int>*>(arg);
  while (!kill->load()) svx::os::SleepMs(1);
  return 7;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterStartAndReportsItsResult) {
  std::atomic<int> runs{0};
  svx::os::Thread t;
  ASSERT_TRUE(svx::os::ThreadCreate(&t, CountOnce, &runs, 0x40000, true));
  svx::os::ThreadSetPriority(&t, svx::os::ThreadPriority::BelowNormal);
  EXPECT_FALSE(svx::os::ThreadWait(&t, 50));
  EXPECT_EQ(runs.load(), 0);
  int32_t result = 0;
  EXPECT_FALSE(svx::os::ThreadResult(&t, &result));
  svx::os::ThreadStart(&t);
  ASSERT_TRUE(svx::os::ThreadWait(&t, -1));
  EXPECT_EQ(runs.load(), 1);
  ASSERT_TRUE(svx::os::ThreadResult(&t, &result));
  EXPECT_EQ(result, -1);
  svx::os::ThreadClose(&t);
  EXPECT_EQ(t.handle, 0);
  EXPECT_TRUE(svx::os::ThreadWait(&t, 0));  // no thread: nothing to wait for
}

TEST(Thread, WaitIsBoundedAndAClosedHandleLetsTheThreadFinish) {
  static std::atomic<int> kill{0};
  kill = 0;
  svx::os::Thread t;
  ASSERT_TRUE(svx::os::ThreadCreate(&t, RunUntilKilled, &kill, 0, false));
  int64_t t0 = svx::os::PerformanceCounter();
  EXPECT_FALSE(svx::os::ThreadWait(&t, 100));
  double waited = double(svx::os::PerformanceCounter() - t0) / svx::os::PerformanceFrequency();
  EXPECT_GE(waited, 0.09);
  svx::os::ThreadClose(&t);
  kill = 1;
  svx::os::SleepMs(50);  // the thread ends on its own; nothing is left to leak
}

TEST(Clock, CountersAdvance) {
  ASSERT_GT(svx::os::PerformanceFrequency(), 0);
  int64_t c0 = svx::os::PerformanceCounter();
  uint32_t m0 = svx::os::MillisecondClock();
  svx::os::SleepMs(30);
  EXPECT_GT(svx::os::PerformanceCounter(), c0);
  uint32_t dm = svx::os::MillisecondClock() - m0;
  EXPECT_GE(dm, 25u);
  EXPECT_LT(dm, 2000u);
}

}  // namespace
