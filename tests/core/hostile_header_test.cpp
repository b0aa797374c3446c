// Shared memory is written by other processes: whatever nonsense its fields hold, the calls
// answer with their documented codes and stay inside the mapping and the caller's arrays.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "chunk_info.h"
#include "core_fixture.h"
#include "reader_api.h"
#include "ring_position.h"
#include "source_table.h"
#include "stream_buffer.h"
#include "writer_api.h"

namespace svx::test {
namespace {

// Neither the ramps, which count up from 1, nor the 0.5 samples written below can produce this
// value, so a changed guard means a stray write.
constexpr float kGuard = -12345.0f;
constexpr int32_t kPoints = 64;  // per call
constexpr int32_t kStride = 2;

// Sets up a healthy stream with one writer and one reader and keeps a copy of it. A test calls
// Restore, damages some shared fields and then makes calls, so each case starts from the same
// state and shows the effect of its own damage.
class HostileTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the code
    // below would go on with no usable table.
    if (HasFatalFailure()) return;
    w_ = OpenWriter("VLF", 2);
    r_ = OpenReader("VLF");
    b_ = view(0);
    for (int n = 0; n < 3; ++n) {
      SVX_ChunkInfo ci = WriterChunk(1000 * n, 1700000000.0 + n);
      // A stereo ring takes 262144 / 2 - 1 = 131071 points, and the reader has consumed nothing
      // yet, so each block lowers the free space by 1000.
      ASSERT_EQ(WriteRamp(w_, 1000, 2, 1.0f, &ci), 131071 - 1000 * (n + 1));
    }
    std::vector<float> dst(1000);
    // Reading 500 stereo points moves the read index to 1000 while the write index stands at 6000.
    // The saved state thus has data waiting and two different, non-zero positions.
    ASSERT_EQ(SVX_ReadInputSamplePoints(r_, dst.data(), 500, 2, 0, nullptr, nullptr), 500);
    saved_buffer_.assign(reinterpret_cast<const uint8_t*>(b_),
                         reinterpret_cast<const uint8_t*>(b_) + sizeof(*b_));
    saved_entry_ = entry(0);
  }

  // Undoes both the planted damage and whatever the calls changed since, in the buffer as well as
  // in the source entry.
  void Restore() {
    memcpy(b_, saved_buffer_.data(), sizeof(*b_));
    entry(0) = saved_entry_;
  }

  // Every call that reads the buffer; each answer must be one the interface documents.
  void ExerciseEverything() {
    std::vector<float> src(kPoints * kStride, 0.5f);
    // A read may fill the first 64 * 2 = 128 floats; the 16 behind them must keep the guard value.
    std::vector<float> dst(kPoints * kStride + 16, kGuard);
    SVX_ChunkInfo ci = WriterChunk(77, 1700000100.0);
    int32_t waited = -1;

    int32_t can = SVX_CanWriteOutput(w_);
    EXPECT_TRUE(can >= 0 || can == -15) << can;
    int readers = -1;
    EXPECT_GE(WriterFreeSpace(0, &readers), 0);

    int32_t wrote = SVX_WriteOutputSamplePoints(w_, src.data(), kPoints, kStride, 0, &ci, &waited);
    EXPECT_TRUE(wrote >= 0 || wrote == -5 || wrote == -20) << wrote;
    // With a timeout of 0 the call must not wait, not even when the damaged indices make the ring
    // look full.
    EXPECT_EQ(waited, 0);
    // The channel count is read from the entry because the case may have changed it. An index of
    // at most L - n leaves room for one whole point before the used length ends.
    int32_t n = entry(0).nChannelsPerSamplePoint;
    int32_t L = UsedLength(n);
    if (wrote >= 0) {
      EXPECT_GE(b_->iWriteIndex, 0);
      EXPECT_LE(b_->iWriteIndex, L - n);
    }
    EXPECT_GE(entry(0).iFillLevel, 0);
    EXPECT_LE(entry(0).iFillLevel, 255);

    SVX_ChunkInfo rci;
    PrepareChunkInfo(&rci);
    int32_t got = SVX_ReadInputSamplePoints(r_, dst.data(), kPoints, kStride, 0, &rci, &waited);
    EXPECT_TRUE((got >= 0 && got <= kPoints) || got == -5 || got == -21 || got == -14) << got;
    for (size_t i = kPoints * kStride; i < dst.size(); ++i) ASSERT_EQ(dst[i], kGuard) << i;
    if (got > 0) {
      // Slot 0 belongs to r_, the first reader opened. Its index is checked only after a read that
      // delivered points, since other answers may leave the planted value in place.
      EXPECT_GE(b_->slots[0].iReadIndex, 0);
      EXPECT_LE(b_->slots[0].iReadIndex, L - n);
    }

    SVX_ChunkInfo oci;
    PrepareChunkInfo(&oci);
    int32_t h = SVX_OpenAudioInput("VLF", "another", 0, nullptr, 2, 0, 0, &oci);
    // Handles are the entry number times 256 plus the slot, so for entry 0 the handle must be
    // below 256 and serves directly as the slot index below. -17 is the answer when no slot is
    // free.
    EXPECT_TRUE(h == -17 || (h >= 0 && h < 256)) << h;
    if (h >= 0) {
      EXPECT_GE(b_->slots[h].iReadIndex, 0);
      SVX_CloseAudioInput(h);
    }

    // The positions cover the start of the ring, its middle and its last floats; 262143 is the
    // last valid index.
    for (int32_t p : {0, 1000, 2048, 261000, 262143}) {
      int32_t offset = 0;
      int k = FindChunkForPosition(b_, p, &offset);
      EXPECT_TRUE(k >= -1 && k < 256) << k;
      FillReaderChunkInfo(b_, &entry(0), p, &rci);
    }
    const SVX_ChunkInfo* newest = NewestChunk(b_);
    EXPECT_TRUE(newest == nullptr || (newest >= b_->chunks && newest < b_->chunks + 256));

    // Nothing spilled past the ring or the map.
    EXPECT_EQ(b_->unused1, 0);
    EXPECT_EQ(b_->unused2, 0);
  }

  int32_t w_ = -1, r_ = -1;
  SVX_StreamBuffer* b_ = nullptr;
  std::vector<uint8_t> saved_buffer_;
  SVX_SourceEntry saved_entry_;
};

// One way to damage the shared memory, with the text that names it when a check fails.
struct Mutation {
  std::string what;
  std::function<void(SVX_StreamBuffer*, SVX_SourceEntry*)> apply;
};

// Makes one mutation for each value from a single accessor that returns a reference to the field.
// The lambda copies f and v because it is run long after this call has returned.
std::vector<Mutation> Int32Field(const std::string& name,
                                 std::function<int32_t&(SVX_StreamBuffer*, SVX_SourceEntry*)> f,
                                 const std::vector<int32_t>& values) {
  std::vector<Mutation> m;
  for (int32_t v : values) {
    m.push_back({name + " = " + std::to_string(v),
                 [f, v](SVX_StreamBuffer* b, SVX_SourceEntry* e) { f(b, e) = v; }});
  }
  return m;
}

// For stereo, 262142 is the last start at which a point fits, 262143 leaves room for one float
// only and 262144 is just past the ring. The small odd values fall between two stereo points.
const std::vector<int32_t> kPositions = {-1,     -1024,  INT_MIN, INT_MAX, 262144,
                                         262143, 262142, 1,       3,       300000};

TEST_F(HostileTest, CallsStayWithinBoundsWhateverTheHeaderSays) {
  std::vector<Mutation> cases;
  auto add = [&](std::vector<Mutation> more) {
    cases.insert(cases.end(), more.begin(), more.end());
  };
  add(Int32Field(
      "iWriteIndex", [](auto* b, auto*) -> int32_t& { return b->iWriteIndex; }, kPositions));
  add(Int32Field(
      "iReadIndex", [](auto* b, auto*) -> int32_t& { return b->slots[0].iReadIndex; }, kPositions));
  add(Int32Field("nBufferChannels", [](auto* b, auto*) -> int32_t& { return b->nBufferChannels; },
                 {0, -1, INT_MIN, INT_MAX, 1, 3, 262145}));
  add(Int32Field("nCapacity", [](auto* b, auto*) -> int32_t& { return b->nCapacity; },
                 {0, -1, INT_MIN, INT_MAX, 1}));
  add(Int32Field("nValidPoints", [](auto* b, auto*) -> int32_t& { return b->nValidPoints; },
                 {-5, INT_MIN, INT_MAX}));
  // 262144 channels would make a single point as large as the whole ring, and 262145 exceeds it by
  // one float.
  add(Int32Field("nChannelsPerSamplePoint",
                 [](auto*, auto* e) -> int32_t& { return e->nChannelsPerSamplePoint; },
                 {0, -1, INT_MIN, INT_MAX, 262145, 262144, 100000, 5, 3, 1}));
  add(Int32Field("iNewestChunk", [](auto* b, auto*) -> int32_t& { return b->iNewestChunk; },
                 {-2, 256, INT_MIN, INT_MAX}));
  // The whole map is overwritten, so a lookup meets the bad value whichever position it starts
  // from. 256 is the first index past the chunk array.
  for (int32_t v : {-1, 256, INT_MIN, INT_MAX}) {
    cases.push_back({"SegmentMap chunk slots = " + std::to_string(v), [v](auto* b, auto*) {
                       for (auto& m : b->SegmentMap) m.iChunkSlot = v;
                     }});
    cases.push_back({"SegmentMap block starts = " + std::to_string(v), [v](auto* b, auto*) {
                       for (auto& m : b->SegmentMap) m.iBlockStart = v;
                     }});
  }
  cases.push_back({"every slot in use", [](auto* b, auto*) {
                     for (auto& s : b->slots) s.iSlotFlags = 0xFFFFFFFFu;
                   }});
  cases.push_back({"unterminated reader names", [](auto* b, auto*) {
                     for (auto& s : b->slots) {
                       memset(s.szReaderName, 'a', sizeof(s.szReaderName));
                       s.iSlotFlags |= SVX_SLOT_IN_USE;
                     }
                     memset(b->slots[0].szReaderName, 0, 8);  // keep the test's own reader
                     // One slot is set free so that an open can find a place while the names in
                     // the other slots have no terminator.
                     b->slots[5].iSlotFlags = 0;
                   }});
  // A size of 256 is the one the reader side hands on, so these numbers reach its arithmetic.
  // Adding to the counter overflows, and dividing even one point by the rate 1e-310 gives
  // infinity.
  cases.push_back({"stored records with hostile numbers", [](auto* b, auto*) {
                     for (auto& c : b->chunks) {
                       c.iStructSize = 256;
                       c.nTotalPoints = std::numeric_limits<int64_t>::max();
                       c.dSampleRate = 1e-310;
                     }
                   }});
  // NaN makes every ordered comparison false, so a test such as rate <= 0 does not catch it.
  cases.push_back({"stored records with NaN rate", [](auto* b, auto*) {
                     for (auto& c : b->chunks) c.dSampleRate = std::nan("");
                   }});

  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.what);
    Restore();
    m.apply(b_, &entry(0));
    ExerciseEverything();
  }
}

TEST_F(HostileTest, ChannelCountsOutsideTheRingAreRefusedByCode) {
  float buf[8] = {};
  // 262145 is one channel more than the ring has floats. Reader and writer refuse the same count
  // with different codes, and the free space is then 0.
  for (int32_t n : {0, -1, -3, INT_MIN, 262145, INT_MAX}) {
    Restore();
    entry(0).nChannelsPerSamplePoint = n;
    EXPECT_EQ(SVX_ReadInputSamplePoints(r_, buf, 1, 2, 0, nullptr, nullptr), -21) << n;
    EXPECT_EQ(SVX_WriteOutputSamplePoints(w_, buf, 1, 2, 0, nullptr, nullptr), -5) << n;
    EXPECT_EQ(WriterFreeSpace(0, nullptr), 0) << n;
  }
}

// Positions that would let a point reach past the used ring are taken as 0.
TEST_F(HostileTest, UnusablePositionsStartAt0) {
  // With two channels the last usable start is 262142. At 262143 the second float of the point
  // would lie outside the ring.
  for (int32_t p : {-2, 262143, 262144, INT_MAX, INT_MIN}) {
    Restore();
    b_->iWriteIndex = p;
    const float one[2] = {8.0f, 9.0f};
    ASSERT_GE(SVX_WriteOutputSamplePoints(w_, one, 1, 2, 0, nullptr, nullptr), 0) << p;
    EXPECT_EQ(b_->ring[0], 8.0f) << p;
    EXPECT_EQ(b_->iWriteIndex, 2) << p;
  }
  Restore();
  // The read index is taken as 0, so with the write index at 4 exactly two stereo points are
  // available and the reader ends at 4.
  b_->slots[0].iReadIndex = 262143;
  b_->iWriteIndex = 4;
  float dst[4];
  ASSERT_EQ(SVX_ReadInputSamplePoints(r_, dst, 2, 2, 0, nullptr, nullptr), 2);
  EXPECT_EQ(dst[0], b_->ring[0]);
  EXPECT_EQ(b_->slots[0].iReadIndex, 4);
  // A new reader starts at 0 as well.
  Restore();
  // A new reader starts at the writer's position, so the damage goes into the write index here.
  b_->iWriteIndex = -100;
  int32_t h = OpenReader("VLF", "new");
  EXPECT_EQ(b_->slots[h % 256].iReadIndex, 0);
}

// A stored counter at the end of its range wraps like the 64-bit integer it is.
TEST_F(HostileTest, StoredCounterAtItsLimitWraps) {
  b_->chunks[0].nTotalPoints = std::numeric_limits<int64_t>::max();
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  EXPECT_EQ(FillReaderChunkInfo(b_, &entry(0), 100, &ci), 1);
  // Position 100 lies 50 stereo points into the block, and the maximum plus 50 wraps to the
  // minimum plus 49. The expected value is built from the minimum so that the test itself does not
  // overflow a signed integer.
  EXPECT_EQ(ci.nTotalPoints, std::numeric_limits<int64_t>::min() + 49);
}

}  // namespace
}  // namespace svx::test
