// A writer thread and two reader threads of one process, many times round the ring: every
// point arrives once and in order, the writer never overruns a reader, records follow blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chunk_info.h"
#include "core_fixture.h"

namespace svx::test {
namespace {

using StreamFlowTest = CoreTest;

constexpr int32_t kBlock = 3000;
constexpr int32_t kBlocks = 400;  // 1.2 million points, about nine times round
constexpr int32_t kTimeoutMs = 20000;

float Channel0(int64_t i) {
  return static_cast<float>(i % 1000003);
}
float Channel1(int64_t i) {
  return -static_cast<float>(i % 999983);
}

TEST_F(StreamFlowTest, ThreadsExchangeEveryPointInOrder) {
  int32_t w = OpenWriter("Flow", 2);
  int32_t same = OpenReader("Flow", "same blocks");
  int32_t odd = OpenReader("Flow", "odd blocks");
  std::atomic<int> write_errors{0};

  std::thread writer([&] {
    std::vector<float> src(kBlock * 2);
    for (int32_t blk = 0; blk < kBlocks; ++blk) {
      int64_t first = static_cast<int64_t>(blk) * kBlock;
      for (int32_t i = 0; i < kBlock; ++i) {
        src[2 * i] = Channel0(first + i);
        src[2 * i + 1] = Channel1(first + i);
      }
      SVX_ChunkInfo ci = WriterChunk(first, 1700000000.0 + first / 44100.0);
      ci.nPointsInChunk = kBlock;
      int32_t left =
          SVX_WriteOutputSamplePoints(w, src.data(), kBlock, 2, kTimeoutMs, &ci, nullptr);
      if (left < 0) ++write_errors;
    }
  });

  // Reads in the writer's block size: every block with its own record.
  std::atomic<int64_t> same_bad{0}, same_records{0};
  std::thread reader_same([&] {
    std::vector<float> dst(kBlock * 2);
    for (int32_t blk = 0; blk < kBlocks; ++blk) {
      SVX_ChunkInfo ci;
      PrepareChunkInfo(&ci);
      int32_t got =
          SVX_ReadInputSamplePoints(same, dst.data(), kBlock, 2, kTimeoutMs, &ci, nullptr);
      if (got != kBlock) {
        ++same_bad;
        return;
      }
      int64_t first = static_cast<int64_t>(blk) * kBlock;
      for (int32_t i = 0; i < kBlock; ++i) {
        if (dst[2 * i] != Channel0(first + i) || dst[2 * i + 1] != Channel1(first + i)) ++same_bad;
      }
      // The record is stored after the data is published, so the newest block may lack it.
      if (ci.iValidity == 0x0Eu) {
        ++same_records;
        if (ci.nTotalPoints != first || ci.nPointsInChunk != kBlock) ++same_bad;
      }
    }
  });

  // Reads in another size: the data only.
  constexpr int32_t kOdd = 1777;
  std::atomic<int64_t> odd_bad{0};
  std::thread reader_odd([&] {
    std::vector<float> dst(kOdd * 3);
    int64_t total = static_cast<int64_t>(kBlocks) * kBlock;
    for (int64_t first = 0; first + kOdd <= total; first += kOdd) {
      int32_t got =
          SVX_ReadInputSamplePoints(odd, dst.data(), kOdd, 3, kTimeoutMs, nullptr, nullptr);
      if (got != kOdd) {
        ++odd_bad;
        return;
      }
      for (int32_t i = 0; i < kOdd; ++i) {
        if (dst[3 * i] != Channel0(first + i) || dst[3 * i + 1] != Channel1(first + i)) ++odd_bad;
      }
    }
  });

  writer.join();
  reader_same.join();
  reader_odd.join();
  EXPECT_EQ(write_errors.load(), 0);
  EXPECT_EQ(same_bad.load(), 0);
  EXPECT_EQ(odd_bad.load(), 0);
  EXPECT_GT(same_records.load(), kBlocks / 2);
}

}  // namespace
}  // namespace svx::test
