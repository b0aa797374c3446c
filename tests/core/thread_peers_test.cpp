// Threads of one process that meet in the library: a call that waits while another thread's
// open takes the entry over or fails, and a reader polling a fast writer for its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "sonvexa.h"
#include "streams/test_signal.h"

namespace svx::test {
namespace {

using Clock = std::chrono::steady_clock;

class ThreadPeersTest : public CoreTest {
 protected:
  // Entry 0 gets the closed stream "Old" (its reader's handle in *reader, still resolving in this
  // process), every other entry a stream that stays in use, so that the next new name can only
  // take entry 0.
  void FillTableAroundEntry0(int32_t* reader) {
    *reader = OpenReader("Old", "waiting");
    ASSERT_EQ(*reader / 256, 0);
    for (int i = 1; i < 8; ++i) {
      ASSERT_EQ(OpenWriter(("Busy" + std::to_string(i)).c_str(), 2) / 256, i);
    }
  }
};

// A thread waits in a read on entry 0 whose reader another thread closed; the entry goes to a
// new stream meanwhile. The waiting read notices and ends with -17 instead of reading memory
// this process no longer maps; the new stream works.
TEST_F(ThreadPeersTest, WaitingReadEndsWhenAnotherThreadTakesItsEntryOver) {
  int32_t reader = -1;
  FillTableAroundEntry0(&reader);
  std::atomic<int32_t> result{1};
  Clock::time_point ended;
  std::thread waiting([&] {
    float buf[2 * 64];
    int32_t waited = -1;
    result = SVX_ReadInputSamplePoints(reader, buf, 64, 2, 5000, nullptr, &waited);
    ended = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  SVX_CloseAudioInput(reader);  // entry 0 is free now
  // Writing the old view now would be writing memory gone: only the new stream may change.
  Clock::time_point taken = Clock::now();
  const int32_t h = OpenWriter("New", 1);
  ASSERT_EQ(h / 256, 0);
  waiting.join();
  EXPECT_EQ(result.load(), SVX_RESULT_INVALID_HANDLE);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - taken).count(), 1000);
  EXPECT_STREQ(entry(0).StreamID, "New");
  float one = 0.5f;
  EXPECT_GE(SVX_WriteOutputSamplePoints(h, &one, 1, 1, 0, nullptr, nullptr), 0);
}

// The same, but the new stream's object cannot be made (a name the system refuses): the process
// keeps its stream in entry 0; the waiting read ends as its handle was closed, with -17.
TEST_F(ThreadPeersTest, FailedTakeOverLeavesTheWaitingReadAlone) {
  int32_t reader = -1;
  FillTableAroundEntry0(&reader);
  SVX_StreamBuffer* before = view(0);
  std::atomic<int32_t> result{1};
  std::atomic<int32_t> waited{-1};
  std::thread waiting([&] {
    float buf[2 * 64];
    int32_t w = -1;
    result = SVX_ReadInputSamplePoints(reader, buf, 64, 2, 600, nullptr, &w);
    waited = w;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SVX_CloseAudioInput(reader);  // entry 0 is free: the next new name takes it
  EXPECT_EQ(SVX_OpenAudioOutput("no/such\\name", nullptr, 8000.0, 1), SVX_RESULT_INVALID_HANDLE);
  waiting.join();
  EXPECT_EQ(result.load(), SVX_RESULT_INVALID_HANDLE);
  EXPECT_LT(waited.load(), 600);
  EXPECT_EQ(view(0), before);
  EXPECT_STREQ(entry(0).StreamID, "Old");
}

// A reader that reads each block the moment it is there, over many laps of the ring, gets the
// record of that very block or none, never the one written a lap earlier in the same slot.
TEST_F(ThreadPeersTest, RecordsAreNeverALapOld) {
  const int32_t w = OpenWriter("Fresh", 2);
  const int32_t r = OpenReader("Fresh", "poller");
  constexpr int32_t kBlock = 1024;
  constexpr int64_t kBlocks = 200 * (131072 / kBlock);  // 200 laps
  std::atomic<int64_t> stale{0}, records{0};
  std::atomic<bool> failed{false};
  std::thread reading([&] {
    std::vector<float> buf(2 * kBlock);
    for (int64_t k = 0; k < kBlocks;) {
      SVX_ChunkInfo ci = {};
      ci.iStructSize = sizeof(ci);
      int32_t got = SVX_ReadInputSamplePoints(r, buf.data(), kBlock, 2, 0, &ci, nullptr);
      if (got == 0) continue;  // not there yet: ask again at once
      if (got != kBlock) {
        ADD_FAILURE() << "read " << got;
        failed = true;
        return;
      }
      if (ci.iValidity != 0) {
        ++records;
        if (ci.nTotalPoints != k * kBlock) ++stale;
      }
      ++k;
    }
  });
  std::vector<float> block(2 * kBlock, 0.25f);
  for (int64_t k = 0; k < kBlocks && !failed;) {
    SVX_ChunkInfo ci = WriterChunk(k * kBlock, 0.0);
    int32_t left = SVX_WriteOutputSamplePoints(w, block.data(), kBlock, 2, 0, &ci, nullptr);
    if (left == SVX_RESULT_CANNOT_WRITE_YET) continue;
    ASSERT_GE(left, 0);
    ++k;
    // A moment's pause: the reader catches up and waits at the write position, where a record
    // stored after the position would be found missing or a lap old.
    for (Clock::time_point t = Clock::now(); Clock::now() - t < std::chrono::microseconds(2);) {
    }
  }
  reading.join();
  EXPECT_EQ(stale.load(), 0) << "of " << records.load() << " records";
  EXPECT_EQ(records.load(), kBlocks);
}

// Blocks of 128 stereo points, four to a record segment, from a writer that never waits for the
// clock; readers in other threads read in the writer's block size and in smaller pieces. Each
// record a reader gets is whole and its own block's; many are gone (rewritten by the next block
// in the same segment) before a reader that is behind gets there, and those come as none.
TEST_F(ThreadPeersTest, RecordsOfShortBlocksAreTheirOwnOrNone) {
  const int32_t w = OpenWriter("Short", 2);
  constexpr int32_t kBlock = 128;
  constexpr int64_t kPoints = 40LL * 131072;  // 40 laps
  const int32_t sizes[] = {kBlock, 48, 200};
  struct Tally {
    std::atomic<int64_t> own{0}, wrong{0}, torn{0};
  } tally[3];
  std::vector<int32_t> handles;
  for (int i = 0; i < 3; ++i)
    handles.push_back(OpenReader("Short", ("r" + std::to_string(i)).c_str()));
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&, i] {
      const int32_t size = sizes[i];
      std::vector<float> buf(2 * static_cast<size_t>(size));
      for (int64_t k = 0; k < kPoints && !failed;) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(size, kPoints - k));
        SVX_ChunkInfo ci = {};
        ci.iStructSize = sizeof(ci);
        const int32_t got =
            SVX_ReadInputSamplePoints(handles[i], buf.data(), count, 2, 1000, &ci, nullptr);
        if (got != count) {
          ADD_FAILURE() << "read " << got << " at " << k;
          failed = true;
          return;
        }
        if (buf[0] != SignalValue(k, 0)) {
          ADD_FAILURE() << "point " << k << " holds " << buf[0];
          failed = true;
          return;
        }
        if (ci.iValidity != 0) {
          switch (JudgeRecord(ci, k)) {
            case RecordVerdict::kOwn:
              ++tally[i].own;
              break;
            case RecordVerdict::kWrong:
              ++tally[i].wrong;
              break;
            case RecordVerdict::kTorn:
              ++tally[i].torn;
              break;
          }
        }
        k += count;
      }
    });
  }
  std::vector<float> block(2 * kBlock);
  for (int64_t k = 0; k < kPoints && !failed;) {
    for (int32_t i = 0; i < kBlock; ++i) {
      block[2 * i] = SignalValue(k + i, 0);
      block[2 * i + 1] = SignalValue(k + i, 1);
    }
    SVX_ChunkInfo ci = SignalChunk(k, kBlock, 2);
    const int32_t left =
        SVX_WriteOutputSamplePoints(w, block.data(), kBlock, 2, 1000, &ci, nullptr);
    if (left == SVX_RESULT_CANNOT_WRITE_YET) continue;
    ASSERT_GE(left, 0);
    k += kBlock;
  }
  for (std::thread& t : readers) t.join();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(tally[i].wrong.load(), 0) << "of " << tally[i].own.load() << " right";
    EXPECT_EQ(tally[i].torn.load(), 0) << "of " << tally[i].own.load() << " right";
  }
  EXPECT_GT(tally[0].own.load(), 0);
}

}  // namespace
}  // namespace svx::test
