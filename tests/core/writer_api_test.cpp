// The writer side: open, parameters, free space, copying into the ring, chunk records, levels.
#include "writer_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_info.h"
#include "core_fixture.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace svx::test {
namespace {

using WriterTest = CoreTest;

TEST_F(WriterTest, OpenRefusesChannelCountsOutside1To4) {
  for (int32_t n : {0, 5, -1, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(SVX_OpenAudioOutput("VLF", "d", 44100.0, n), -10) << n;
  }
  // Nothing was opened or logged.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(view(i), nullptr);
  EXPECT_EQ(table()->iEventCount, 0);
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(SVX_OpenAudioOutput("Stream4", "d", 1.0, n), 768 + 255) << n;
}

TEST_F(WriterTest, OpenFillsTheEntryAndMarksTheWriter) {
  int32_t changes = table()->iChangeCount;
  std::string description(100, 'd');
  int32_t h = SVX_OpenAudioOutput("VLF", description.c_str(), 44100.5, 2);
  ASSERT_EQ(h, SVX_WRITER_HANDLE_SLOT);  // entry 0
  SVX_StreamBuffer* b = view(0);
  EXPECT_STREQ(entry(0).StreamID, "VLF");
  EXPECT_EQ(std::string(entry(0).Description), std::string(SVX_DESCRIPTION_MAX, 'd'));
  EXPECT_EQ(entry(0).dSampleRate, 44100.5);
  EXPECT_EQ(entry(0).nChannelsPerSamplePoint, 2);
  EXPECT_EQ(b->iFlags, SVX_WRITER_OPEN);
  EXPECT_EQ(entry(0).iOutputFlags, SVX_WRITER_OPEN);
  EXPECT_EQ(b->iWriterInstance, g_process.instanceNumber);
  EXPECT_GT(table()->iChangeCount, changes);

  // The same channel count leaves the format flag alone; another one sets it.
  b->iFormatChanged = 0;
  EXPECT_EQ(SVX_OpenAudioOutput("VLF", nullptr, 8000.0, 2), h);
  EXPECT_EQ(b->iFormatChanged, 0);
  EXPECT_STREQ(entry(0).Description, "");
  EXPECT_EQ(SVX_OpenAudioOutput("VLF", nullptr, 8000.0, 4), h);
  EXPECT_EQ(b->iFormatChanged, 1);
  EXPECT_EQ(entry(0).nChannelsPerSamplePoint, 4);
  EXPECT_EQ(b->nBufferChannels, 2);  // fixed at creation

  // A null ID takes the mapped stream and stores "_unnamed_"; the object keeps its name.
  EXPECT_EQ(SVX_OpenAudioOutput(nullptr, nullptr, 8000.0, 2), h);
  EXPECT_STREQ(entry(0).StreamID, "_unnamed_");
  EXPECT_EQ(SVX_OpenAudioOutput("_unnamed_", nullptr, 8000.0, 2), h);
  EXPECT_EQ(view(1), nullptr);
}

TEST_F(WriterTest, GetOutputParamsNeedsAMappedStream) {
  double rate = 1.0;
  int32_t channels = 1;
  EXPECT_EQ(SVX_GetOutputParams("VLF", &rate, &channels), -17);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(view(0), nullptr);  // not created by asking
  EXPECT_EQ(SVX_GetOutputParams(nullptr, &rate, &channels), -17);
  OpenWriter("VLF", 3, 96000.0);
  EXPECT_EQ(SVX_GetOutputParams("VLF", &rate, &channels), 0);
  EXPECT_EQ(rate, 96000.0);
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(SVX_GetOutputParams(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SVX_GetOutputParams("vlf", &rate, nullptr), -17);
}

TEST_F(WriterTest, CanWriteOutputAndClose) {
  EXPECT_EQ(SVX_CanWriteOutput(0), -17);
  int32_t h = OpenWriter("VLF", 2);
  EXPECT_EQ(SVX_CanWriteOutput(h), 131071);
  EXPECT_EQ(WriteRamp(h, 4096, 2), 126975);
  EXPECT_EQ(SVX_CanWriteOutput(h), 131071);  // no reader holds it back
  EXPECT_EQ(SVX_CanWriteOutput(0x800), -17);
  EXPECT_EQ(SVX_CanWriteOutput(-1), -17);
  int32_t changes = table()->iChangeCount;
  SVX_CloseAudioOutput(h);
  EXPECT_EQ(view(0)->iFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_EQ(entry(0).iOutputFlags & SVX_WRITER_OPEN, 0u);
  EXPECT_GT(table()->iChangeCount, changes);
  EXPECT_EQ(SVX_CanWriteOutput(h), -17);  // a closed handle is no handle
  EXPECT_NE(view(0), nullptr);  // the buffer stays mapped
  const float ramp[2] = {1, 2};
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, ramp, 1, 2, 0, nullptr, nullptr), -17);
  EXPECT_EQ(view(0)->iWriteIndex, 2 * 4096);  // nothing written after the close
  SVX_CloseAudioOutput(0x900);  // does nothing
  SVX_CloseAudioOutput(-5);
}

TEST_F(WriterTest, InvalidArgumentsWriteNothing) {
  int32_t h = OpenWriter("VLF", 2);
  float src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const float* src;
    int32_t count, stride;
    int32_t expected;
  } cases[] = {
      {nullptr, 1, 2, -5}, {src, -1, 2, -5}, {src, INT_MIN, 2, -5},
      {src, 1, 0, -5},     {src, 1, -3, -5}, {nullptr, 0, 2, 131071},  // nothing to copy: fine
      {src, 0, 2, 131071},
  };
  for (const auto& c : cases) {
    int32_t waited = 99;
    EXPECT_EQ(SVX_WriteOutputSamplePoints(h, c.src, c.count, c.stride, 0, nullptr, &waited),
              c.expected)
        << c.count << " " << c.stride;
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(view(0)->iWriteIndex, 0);
    EXPECT_EQ(view(0)->ring[0], 0.0f);
  }
  int32_t waited = 99;
  EXPECT_EQ(SVX_WriteOutputSamplePoints(0x700, src, 1, 2, 0, nullptr, &waited), -17);
  EXPECT_EQ(SVX_WriteOutputSamplePoints(0x7ff, src, 1, 2, 0, nullptr, &waited), -17);  // no view
}

TEST_F(WriterTest, OneChannelWriterOnATwoChannelBuffer) {
  int32_t h = OpenWriter("Mono", 1);
  SVX_StreamBuffer* b = view(0);
  EXPECT_EQ(entry(0).nChannelsPerSamplePoint, 1);
  EXPECT_EQ(b->nBufferChannels, 2);
  EXPECT_EQ(b->nCapacity, 131072);
  const float src[3] = {0.25f, 0.5f, 0.75f};
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, src, 3, 1, 0, nullptr, nullptr), 262143 - 3);
  EXPECT_EQ(b->iWriteIndex, 3);
  EXPECT_EQ(b->ring[0], 0.25f);
  EXPECT_EQ(b->ring[1], 0.5f);
  EXPECT_EQ(b->ring[2], 0.75f);
  EXPECT_EQ(b->ring[3], 0.0f);
  EXPECT_EQ(SVX_CanWriteOutput(h), 262143 / 2);  // no reader: divided by the buffer's channels
}

TEST_F(WriterTest, SourceStrideCopiesTheFirstChannels) {
  int32_t h = OpenWriter("VLF", 2);
  SVX_StreamBuffer* b = view(0);
  for (int i = 0; i < 16; ++i) b->ring[i] = -7.0f;
  const float wide[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, wide, 3, 4, 0, nullptr, nullptr), 0);
  const float expect_wide[6] = {1, 2, 5, 6, 9, 10};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->ring[i], expect_wide[i]) << i;
  // Stride 1 fills channel 0 of each point and leaves channel 1 as it was.
  const float narrow[4] = {21, 22, 23, 24};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, narrow, 4, 1, 0, nullptr, nullptr), 0);
  const float expect_narrow[8] = {21, -7, 22, -7, 23, -7, 24, -7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->ring[6 + i], expect_narrow[i]) << i;
  EXPECT_EQ(b->iWriteIndex, 14);
  EXPECT_EQ(b->ring[14], -7.0f);
}

TEST_F(WriterTest, FreeSpaceWithoutReadersNeverWaits) {
  int32_t h = OpenWriter("VLF", 2);
  int32_t waited = -1;
  std::vector<float> src(4096 * 2, 0.5f);
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, src.data(), 4096, 2, 1000, nullptr, &waited), 126975);
  EXPECT_EQ(waited, 0);
  // Round and round: the oldest data is overwritten.
  for (int i = 0; i < 70; ++i) {
    ASSERT_EQ(SVX_WriteOutputSamplePoints(h, src.data(), 4096, 2, 0, nullptr, nullptr), 126975);
  }
  EXPECT_EQ(view(0)->nValidPoints, 131072);
  // A block larger than the free ring never fits: refused at once as invalid, nothing written.
  int32_t index = view(0)->iWriteIndex;
  EXPECT_EQ(WriteRamp(h, 131072, 2), SVX_RESULT_INVALID_PARAMETER);
  EXPECT_EQ(view(0)->iWriteIndex, index);
}

TEST_F(WriterTest, AReaderThatReadsNothingBlocksTheWriter) {
  int32_t h = OpenWriter("VLF", 2);
  OpenReader("VLF");
  int readers = 0;
  EXPECT_EQ(WriterFreeSpace(0, &readers), 131071);
  EXPECT_EQ(readers, 1);
  EXPECT_EQ(WriteRamp(h, 100000, 2), 31071);
  EXPECT_EQ(WriteRamp(h, 31071, 2), 0);
  int32_t waited = -1;
  const float one[2] = {1, 2};
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, one, 1, 2, 0, nullptr, &waited), -20);
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, one, 1, 2, 120, nullptr, &waited), -20);
  EXPECT_EQ(waited, 150);
  EXPECT_EQ(view(0)->iWriteIndex, 262142);  // nothing written by the refused ones
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, nullptr, 0, 2, 0, nullptr, nullptr), 0);
}

// A write does not look at every slot while the slowest reader of its last look stays put;
// what it returns must still be what a look at every slot gives, whoever reads, closes, opens
// or changes the channel count in between.
TEST_F(WriterTest, WriteReturnsTheFreeSpaceOfALookAtEverySlot) {
  int32_t channels = 2;
  int32_t h = OpenWriter("Mixed", channels);
  std::vector<int32_t> readers;
  std::vector<float> src(static_cast<size_t>(40000) * 4, 0.25f), dst(src.size());
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  int writes = 0;
  for (int step = 0; step < 4000; ++step) {
    uint32_t what = next(100);
    if (what < 40) {
      int32_t count = static_cast<int32_t>(next(40000));
      int open = 0;
      int32_t looked = WriterFreeSpace(0, &open);
      int32_t left = SVX_WriteOutputSamplePoints(h, src.data(), count, channels, 0, nullptr,
                                                 nullptr);
      ASSERT_EQ(left, looked >= count ? looked - count : -20) << "step " << step;
      if (left >= 0) ++writes;
    } else if (what < 80 && !readers.empty()) {
      int32_t r = readers[next(static_cast<uint32_t>(readers.size()))];
      int32_t want = static_cast<int32_t>(next(40000));
      ASSERT_GE(SVX_ReadInputSamplePoints(r, dst.data(), want, 4, 0, nullptr, nullptr), 0)
          << "step " << step << " handle " << r;
    } else if (what < 88 && !readers.empty()) {
      size_t k = next(static_cast<uint32_t>(readers.size()));
      SVX_CloseAudioInput(readers[k]);
      readers.erase(readers.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (what < 98 && readers.size() < SVX_SLOT_COUNT) {
      readers.push_back(OpenReader("Mixed", ("r" + std::to_string(step)).c_str(), 4));
      ASSERT_GE(readers.back(), 0);
    } else if (what >= 98) {
      channels = 1 + static_cast<int32_t>(next(4));
      ASSERT_EQ(SVX_OpenAudioOutput("Mixed", "d", 44100.0, channels), h);
    }
  }
  EXPECT_GT(writes, 200);
}

TEST_F(WriterTest, SlowestOfTwoReadersSetsTheFreeSpace) {
  int32_t h = OpenWriter("Mono", 1);
  int32_t fast = OpenReader("Mono", "fast", 1);
  OpenReader("Mono", "slow", 1);
  ASSERT_EQ(WriteRamp(h, 100000, 1), 162143);
  std::vector<float> dst(100000);
  ASSERT_EQ(SVX_ReadInputSamplePoints(fast, dst.data(), 100000, 1, 0, nullptr, nullptr), 100000);
  int readers = 0;
  EXPECT_EQ(WriterFreeSpace(0, &readers), 162143);
  EXPECT_EQ(readers, 2);
  EXPECT_EQ(SVX_WriteOutputSamplePoints(h, nullptr, 0, 1, 0, nullptr, nullptr), 162143);
  // Out-of-range entries have no free space.
  EXPECT_EQ(WriterFreeSpace(-1, &readers), 0);
  EXPECT_EQ(WriterFreeSpace(8, &readers), 0);
  EXPECT_EQ(WriterFreeSpace(3, &readers), 0);  // no view
  EXPECT_EQ(readers, 0);
}

// Chunk records and the SegmentMap, each case on a fresh stereo stream whose map is marked.
TEST_F(WriterTest, ChunkSlotsAndSegmentMap) {
  const struct {
    const char* what;
    int32_t before;  // points written without a record first
    int32_t points;  // points of the block with a record
    int32_t slot;    // chunk slot it is stored in
    int32_t write_index;
    std::vector<int> segments;  // SegmentMap entries set to (start, slot)
  } cases[] = {
      {"256 points at 1024", 512, 256, 1, 1536, {1}},
      {"1024 points at 1000", 500, 1024, 0, 3048, {0, 1}},
      {"ending exactly at a segment border", 0, 512, 0, 1024, {0}},
      {"running into the next segment by one float", 0, 513, 0, 1026, {0}},
      {"0 points at a segment border", 512, 0, 1, 1024, {1}},
      {"0 points at 0", 0, 0, 0, 0, {0}},
      {"wrapping from 255 into segment 1", 130950, 1000, 255, 1756, {255, 0}},
      {"ending exactly at the end of the ring", 130048, 1024, 254, 0, {254, 255}},
      {"almost the whole ring", 0, 131071, 0, 262142, {}},  // filled in below
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "Chunks" + std::to_string(round++);
    table()->iDayLastUsed[0] = 0;  // every case takes over entry 0 and gets a new buffer
    int32_t h = OpenWriter(name.c_str(), 2);
    ASSERT_EQ(h / 256, 0);
    SVX_StreamBuffer* b = view(0);
    for (auto& m : b->SegmentMap) m = {-9, -9};
    if (c.before) {
      ASSERT_GE(WriteRamp(h, c.before, 2), 0);
    }
    int32_t start = b->iWriteIndex;
    SVX_ChunkInfo ci = WriterChunk(123456, 1700000000.0);
    ci.nPointsInChunk = c.points;
    ci.nChannelsPerPoint = 5;
    ASSERT_GE(WriteRamp(h, c.points, 2, 1.0f, &ci), 0);
    EXPECT_EQ(b->iWriteIndex, c.write_index);
    EXPECT_EQ(b->iNewestChunk, c.slot);
    ASSERT_EQ(NewestChunk(b), &b->chunks[c.slot]);
    SVX_ChunkInfo stored = b->chunks[c.slot];
    EXPECT_EQ(stored.nChannelsPerPoint, 2);  // the buffer's channel count
    stored.nChannelsPerPoint = ci.nChannelsPerPoint;
    EXPECT_EQ(memcmp(&stored, &ci, sizeof(ci)), 0);
    std::vector<int> expected = c.segments;
    if (expected.empty()) {
      for (int s = 0; s < 255; ++s) expected.push_back(s);  // not 255, where the block ends
    }
    for (int s = 0; s < 256; ++s) {
      bool set = std::find(expected.begin(), expected.end(), s) != expected.end();
      EXPECT_EQ(b->SegmentMap[s].iBlockStart, set ? start : -9) << "segment " << s;
      EXPECT_EQ(b->SegmentMap[s].iChunkSlot, set ? c.slot : -9) << "segment " << s;
    }
    SVX_CloseAudioOutput(h);  // only a closed entry is taken over by the next case
  }
}

// A block that runs over the start of an older block in its last segment seals that segment's
// entry: the older block's record describes points that are gone. One that ends before it
// leaves the entry alone.
TEST_F(WriterTest, ABlockOverAnOlderBlocksStartSealsItsEntry) {
  const struct {
    int32_t points;  // written from position 1500 on
    int32_t entry2_start;
  } cases[] = {{400, -1}, {200, 2100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    table()->iDayLastUsed[0] = 0;
    const int32_t h = OpenWriter(("Seal" + std::to_string(c.points)).c_str(), 2);
    ASSERT_EQ(h, SVX_WRITER_HANDLE_SLOT);  // entry 0
    SVX_StreamBuffer* b = view(0);
    ASSERT_GE(WriteRamp(h, 1050, 2), 0);
    SVX_ChunkInfo ci = WriterChunk(1050, 1700000000.0);
    ASSERT_GE(WriteRamp(h, 64, 2, 1.0f, &ci), 0);  // the older block, at 2100 in segment 2
    ASSERT_EQ(b->SegmentMap[2].iBlockStart, 2100);
    b->iWriteIndex = 1500;  // as if the writer came round again, in front of it
    ci = WriterChunk(750, 1700000000.0);
    ASSERT_GE(WriteRamp(h, c.points, 2, 1.0f, &ci), 0);
    EXPECT_EQ(b->SegmentMap[1].iBlockStart, 1500);
    EXPECT_EQ(b->SegmentMap[1].iChunkSlot, 1);
    EXPECT_EQ(b->SegmentMap[2].iBlockStart, c.entry2_start);
    SVX_CloseAudioOutput(h);
  }
}

TEST_F(WriterTest, PeaksAreRelativeToTheValueRange) {
  int32_t h = OpenWriter("Quad", 4);
  ASSERT_EQ(view(0)->nBufferChannels, 2);  // created with the entry's 2: the writer copies 4
  // Channel 0 peaks at -1.5, channel 1 at 0.5; 2 and 3 stay silent.
  const float src[8] = {1.0f, -0.5f, 0, 0, -1.5f, 0.5f, 0, 0};
  SVX_ChunkInfo ci = WriterChunk(0, 0.0, 2.0);
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, src, 2, 4, 0, &ci, nullptr), 0);
  EXPECT_EQ(entry(0).dValueRange, 2.0);
  EXPECT_FLOAT_EQ(entry(0).fPeak[0], 0.75f);
  EXPECT_FLOAT_EQ(entry(0).fPeak[1], 0.25f);
  EXPECT_EQ(entry(0).fPeak[2], 0.0f);
  EXPECT_EQ(entry(0).fPeak[3], 0.0f);
  // Without a record, and with a record whose range is not above 0, the range stays.
  SVX_ChunkInfo zero = WriterChunk(0, 0.0, 0.0);
  const float loud[4] = {0, 0, 0, 1.0f};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, loud, 1, 4, 0, &zero, nullptr), 0);
  EXPECT_EQ(entry(0).dValueRange, 2.0);
  EXPECT_FLOAT_EQ(entry(0).fPeak[3], 0.5f);
  EXPECT_EQ(entry(0).fPeak[0], 0.0f);
  // A stride of 1 writes channel 0 only; the others give 0.
  const float mono[1] = {-0.5f};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, mono, 1, 1, 0, nullptr, nullptr), 0);
  EXPECT_FLOAT_EQ(entry(0).fPeak[0], 0.25f);
  EXPECT_EQ(entry(0).fPeak[3], 0.0f);
}

TEST_F(WriterTest, PeaksAreRawWhileNoValueRangeIsKnown) {
  int32_t h = OpenWriter("VLF", 2);
  EXPECT_EQ(entry(0).dValueRange, 0.0);
  const float src[4] = {3.0f, -2.0f, 1.0f, 0.0f};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, src, 2, 2, 0, nullptr, nullptr), 0);
  EXPECT_EQ(entry(0).fPeak[0], 3.0f);
  EXPECT_EQ(entry(0).fPeak[1], 2.0f);
}

TEST_F(WriterTest, FillLevel) {
  int32_t h = OpenWriter("VLF", 2);
  ASSERT_GE(WriteRamp(h, 65536, 2), 0);
  EXPECT_EQ(entry(0).iFillLevel, 127);  // 65536 * 255 / 131072
  ASSERT_GE(WriteRamp(h, 131071, 2), 0);
  EXPECT_EQ(entry(0).iFillLevel, 255);  // saturated
  // With a reader: what is not free.
  int32_t r = OpenReader("VLF");
  ASSERT_EQ(WriteRamp(h, 1000, 2), 130071);
  EXPECT_EQ(entry(0).iFillLevel, (131072 - 130071) * 255 / 131072);
  (void)r;
}

TEST_F(WriterTest, FillLevelStaysIn0To255WhenChannelCountsDiffer) {
  // A mono writer on a stereo buffer has more free points than the buffer's capacity.
  int32_t h = OpenWriter("Mono", 1);
  int32_t r = OpenReader("Mono", "r", 1);
  ASSERT_EQ(WriteRamp(h, 10, 1), 262133);
  EXPECT_EQ(entry(0).iFillLevel, 0);
  (void)r;
}

TEST_F(WriterTest, ThreeChannelPositionsWrapAt262143) {
  entry(0).nChannelsPerSamplePoint = 3;  // as read from the INI file
  int32_t h = OpenWriter("Tri", 3);
  SVX_StreamBuffer* b = view(0);
  ASSERT_EQ(b->nBufferChannels, 3);
  ASSERT_EQ(b->nCapacity, 87381);
  b->ring[262143] = -7.0f;               // the float past the used ring
  ASSERT_EQ(WriteRamp(h, 87380, 3), 0);  // 262140 floats
  EXPECT_EQ(b->iWriteIndex, 262140);
  const float last[3] = {31, 32, 33};
  ASSERT_EQ(SVX_WriteOutputSamplePoints(h, last, 1, 3, 0, nullptr, nullptr), 87379);
  EXPECT_EQ(b->iWriteIndex, 0);
  EXPECT_EQ(b->ring[262140], 31);
  EXPECT_EQ(b->ring[262142], 33);
  const float first[3] = {41, 42, 43};
  ASSERT_GE(SVX_WriteOutputSamplePoints(h, first, 1, 3, 0, nullptr, nullptr), 0);
  EXPECT_EQ(b->ring[0], 41);
  EXPECT_EQ(b->iWriteIndex, 3);
  EXPECT_EQ(b->ring[262143], -7.0f);
  EXPECT_EQ(b->unused1, 0);
}

}  // namespace
}  // namespace svx::test
