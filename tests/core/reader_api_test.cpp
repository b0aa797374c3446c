// The reader side: slots and names, waiting, copying out, the chunk record handed back.
#include "reader_api.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_info.h"
#include "connections.h"
#include "core_fixture.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace svx::test {
namespace {

using ReaderTest = CoreTest;

// A slot that a reader of another process holds.
void PlantForeignReader(SVX_StreamBuffer* b, int j, const char* name) {
  SVX_ConnectionSlot& s = b->slots[j];
  memset(&s, 0, sizeof(s));
  s.iSlotFlags = SVX_SLOT_IN_USE;
  s.iOwnerInstance = g_process.instanceNumber + 41;
  s.reserved[0] = s.iOwnerInstance;  // its claim
  CopyText(s.szReaderName, name, sizeof(s.szReaderName) - 1);
}

TEST_F(ReaderTest, OpenFillsTheFirstFreeSlot) {
  int32_t w = OpenWriter("VLF", 2, 44100.0);
  ASSERT_EQ(WriteRamp(w, 300, 2), 131071 - 300);
  int32_t changes = table()->iChangeCount;
  double rate = 0;
  int32_t h = SVX_OpenAudioInput("VLF", "Winamp", -1.0, &rate, 7, 200, 0, nullptr);
  ASSERT_EQ(h, 0);
  SVX_ConnectionSlot& s = view(0)->slots[0];
  EXPECT_EQ(s.iSlotFlags, SVX_SLOT_IN_USE);
  EXPECT_EQ(s.iReadIndex, 600);  // starts with what comes next
  EXPECT_STREQ(s.szReaderName, "Winamp");
  EXPECT_EQ(s.nReaderChannels, 7);
  EXPECT_EQ(s.iOwnerInstance, g_process.instanceNumber);
  EXPECT_EQ(memcmp(&entry(0).SlotMirror[0], &s, sizeof(s)), 0);
  EXPECT_GT(table()->iChangeCount, changes);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(OpenReader("VLF", "second"), 1);
  // Nothing waits for a new reader.
  int32_t waited = -1;
  float dst[2];
  EXPECT_EQ(SVX_ReadInputSamplePoints(h, dst, 1, 2, 0, nullptr, &waited), 0);
  EXPECT_EQ(waited, 0);
}

TEST_F(ReaderTest, ReaderOnAStreamNobodyWritesYet) {
  double rate = 0;
  int32_t h = SVX_OpenAudioInput("Later", nullptr, 0, &rate, 2, 0, 0, nullptr);
  ASSERT_EQ(h, 0);
  EXPECT_EQ(rate, 48000.0);  // the INI default until a writer sets it
  EXPECT_STREQ(view(0)->slots[0].szReaderName, "NoName1");
  const std::vector<std::string> events = ShownEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "Created 'SonvexaBuffer_Later'");
  EXPECT_EQ(events.back(), "Reader 'NoName1' opened 'Later'");
  std::vector<float> dst(8, -7.0f);
  int32_t waited = -1;
  EXPECT_EQ(SVX_ReadInputSamplePoints(h, dst.data(), 4, 2, 200, nullptr, &waited), 0);
  EXPECT_EQ(waited, 200);
  EXPECT_EQ(view(0)->slots[0].iReadIndex, 0);
  for (float v : dst) EXPECT_EQ(v, -7.0f);
  // The writer that comes later feeds it.
  int32_t w = OpenWriter("Later", 2);
  ASSERT_GE(WriteRamp(w, 4, 2, 10.0f), 0);
  EXPECT_EQ(SVX_ReadInputSamplePoints(h, dst.data(), 4, 2, 200, nullptr, &waited), 4);
  EXPECT_EQ(waited, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], 10.0f + i);
}

// A read that brings nothing tells in its record whether a writer has the stream open, and the
// rate that writer opened with: a reader that opened first knows no better rate.
TEST_F(ReaderTest, ReadThatBringsNothingTellsTheStreamsState) {
  entry(0).dSampleRate = 44100.0;  // what the entry remembers of an earlier stream
  double remembered = 0;
  const int32_t h = SVX_OpenAudioInput("Later", "first", 0, &remembered, 2, 0, 0, nullptr);
  ASSERT_EQ(h, 0);
  EXPECT_EQ(remembered, 44100.0);  // kept as it was
  float dst[8];
  auto state = [&](int32_t struct_size, int32_t timeout) {
    SVX_ChunkInfo ci;
    PrepareChunkInfo(&ci);
    ci.iStructSize = struct_size;
    ci.iValidity = 0xFF;
    ci.nPointsInChunk = 99;
    ci.dSampleRate = 1.0;
    EXPECT_EQ(SVX_ReadInputSamplePoints(h, dst, 4, 2, timeout, &ci, nullptr), 0);
    return ci;
  };
  SVX_ChunkInfo ci = state(256, 0);
  EXPECT_EQ(ci.iValidity, 0u);  // no writer yet
  EXPECT_EQ(ci.nPointsInChunk, 0);
  EXPECT_EQ(ci.dSampleRate, 1.0);
  const int32_t w = OpenWriter("Later", 2, 96000.0);
  for (int32_t timeout : {0, 60}) {
    ci = state(256, timeout);
    EXPECT_EQ(ci.iValidity, SVX_CHUNK_WRITER_OPEN | SVX_CHUNK_VALID_SAMPLE_RATE) << timeout;
    EXPECT_EQ(ci.dSampleRate, 96000.0) << timeout;
    EXPECT_EQ(ci.nPointsInChunk, 0) << timeout;
  }
  // Other record sizes are left as they are.
  for (int32_t size : {255, 257}) {
    ci = state(size, 0);
    EXPECT_EQ(ci.iValidity, 0xFFu) << size;
    EXPECT_EQ(ci.nPointsInChunk, 99) << size;
  }
  SVX_CloseAudioOutput(w);
  EXPECT_EQ(state(256, 0).iValidity, 0u);  // gone
  // A writer of another process that ended without closing shows as gone too.
  SVX_OpenAudioOutput("Later", nullptr, 96000.0, 2);
  view(0)->iWriterInstance = 12345;  // a process that no longer runs
  WriterClaim(view(0)) = 12345;
  EXPECT_EQ(state(256, 0).iValidity, 0u);
}

TEST_F(ReaderTest, ReaderNamesAreMadeUnique) {
  const std::string forty(SVX_STREAM_ID_MAX, 'n'), fifty(50, 'n');
  const std::string thirty_nine(SVX_STREAM_ID_MAX - 1, 'n'), umlaut_at_cut = thirty_nine + "\xc3\xbc";
  const struct {
    const char* what;
    std::vector<const char*> foreign;  // names held by readers of other processes
    const char* name;
    std::string expected;
  } cases[] = {
      {"free name", {"Other"}, "Winamp", "Winamp"},
      {"second", {"Winamp"}, "Winamp", "Winamp[2]"},
      {"third", {"Winamp", "Winamp[2]"}, "Winamp", "Winamp[3]"},
      {"third, other order", {"Winamp[2]", "Winamp"}, "Winamp", "Winamp[3]"},
      {"case matters", {"winamp"}, "Winamp", "Winamp"},
      {"suffix replaces a bracket", {"a[1]"}, "a[1]", "a[2]"},
      {"after [9] the name stays",
       {"R", "R[2]", "R[3]", "R[4]", "R[5]", "R[6]", "R[7]", "R[8]", "R[9]"},
       "R",
       "R[9]"},
      {"null name", {}, nullptr, "NoName1"},
      {"empty name", {"NoName1"}, "", "NoName1[2]"},
      {"cut to 40", {}, fifty.c_str(), forty},
      {"40 and a suffix", {forty.c_str()}, forty.c_str(), forty + "[2]"},
      {"a character across the cut is left out", {}, umlaut_at_cut.c_str(), thirty_nine},
  };
  int32_t w = OpenWriter("VLF", 2);
  SVX_StreamBuffer* b = BufferOf(w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& s : b->slots) memset(&s, 0, sizeof(s));
    for (size_t j = 0; j < c.foreign.size(); ++j)
      PlantForeignReader(b, static_cast<int>(j), c.foreign[j]);
    int32_t h = SVX_OpenAudioInput("VLF", c.name, 0, nullptr, 2, 0, 0, nullptr);
    ASSERT_EQ(h, static_cast<int32_t>(c.foreign.size()));
    EXPECT_EQ(std::string(b->slots[h % 256].szReaderName), c.expected);
  }
}

TEST_F(ReaderTest, SameNameInTheSameProcessTakesTheSlotBack) {
  int32_t w = OpenWriter("VLF", 2);
  SVX_StreamBuffer* b = BufferOf(w);
  int32_t first = OpenReader("VLF", "Winamp");
  int32_t other = OpenReader("VLF", "Other");
  int32_t again = OpenReader("VLF", "Winamp");
  EXPECT_EQ(again, first);  // its own slot was the lowest free one
  EXPECT_STREQ(b->slots[0].szReaderName, "Winamp");
  EXPECT_EQ(b->slots[1].iSlotFlags, SVX_SLOT_IN_USE);
  // A foreign reader of the same name as well: this process's slot comes back, the name
  // still changes.
  PlantForeignReader(b, 2, "Winamp");
  int32_t third = OpenReader("VLF", "Winamp");
  EXPECT_EQ(third, first);
  EXPECT_STREQ(b->slots[0].szReaderName, "Winamp[2]");
  EXPECT_EQ(entry(0).SlotMirror[0].iSlotFlags, SVX_SLOT_IN_USE);
  (void)other;
}

TEST_F(ReaderTest, SeventeenSlotsAtMost) {
  OpenWriter("VLF", 2);
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    EXPECT_EQ(OpenReader("VLF", ("r" + std::to_string(j)).c_str()), j);
  }
  EXPECT_EQ(SVX_OpenAudioInput("VLF", "one too many", 0, nullptr, 2, 0, 0, nullptr), -17);
  SVX_CloseAudioInput(9);
  EXPECT_EQ(OpenReader("VLF", "late"), 9);
}

TEST_F(ReaderTest, CloseAndReadsOnSlotsNotInUse) {
  int32_t w = OpenWriter("VLF", 2);
  int32_t h = OpenReader("VLF");
  ASSERT_GE(WriteRamp(w, 10, 2), 0);
  float dst[20];
  int32_t waited = 5;
  EXPECT_EQ(SVX_ReadInputSamplePoints(5, dst, 1, 2, 0, nullptr, &waited), -17);  // never opened
  EXPECT_EQ(waited, 0);
  int32_t changes = table()->iChangeCount;
  SVX_CloseAudioInput(h);
  EXPECT_GT(table()->iChangeCount, changes);
  EXPECT_EQ(entry(0).SlotMirror[0].iSlotFlags, 0u);
  EXPECT_EQ(SVX_ReadInputSamplePoints(h, dst, 1, 2, 0, nullptr, &waited), -17);  // closed
  changes = table()->iChangeCount;
  SVX_CloseAudioInput(h);  // already closed: no change to show
  EXPECT_EQ(table()->iChangeCount, changes);
  const int32_t bad[] = {0x800, 0x011, 0x100, -1, INT_MIN};
  for (int32_t handle : bad) {
    waited = 5;
    EXPECT_EQ(SVX_ReadInputSamplePoints(handle, dst, 1, 2, 0, nullptr, &waited), -17) << handle;
    EXPECT_EQ(waited, 0);
    SVX_CloseAudioInput(handle);
  }
  EXPECT_NE(view(0), nullptr);  // closing never unmaps
}

TEST_F(ReaderTest, InvalidArguments) {
  int32_t w = OpenWriter("VLF", 2);
  int32_t h = OpenReader("VLF");
  ASSERT_GE(WriteRamp(w, 10, 2), 0);
  float dst[4] = {};
  const struct {
    float* dst;
    int32_t count, stride;
    int32_t expected;
  } cases[] = {
      {nullptr, 1, 2, -5}, {dst, -1, 2, -5},   {dst, INT_MIN, 2, -5}, {dst, 1, 0, -5},
      {dst, 1, -2, -5},    {nullptr, 0, 2, 0}, {dst, 0, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SVX_ReadInputSamplePoints(h, c.dst, c.count, c.stride, 0, nullptr, nullptr),
              c.expected)
        << c.count << " " << c.stride;
    EXPECT_EQ(view(0)->slots[0].iReadIndex, 0);
  }
}

// The ring holds at most 262144 / n - 1 points of n channels: a read or a write of more could
// never complete and gets -5 at once, without waiting; the largest that can is taken as usual.
TEST_F(ReaderTest, TransfersLargerThanTheRingAreRefusedAtOnce) {
  const struct {
    int32_t channels, most;
  } cases[] = {{1, 262143}, {2, 131071}, {3, 87380}, {4, 65535}};
  std::vector<float> data(SVX_RING_FLOATS + 4, 0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::string name = "Most" + std::to_string(c.channels);
    const int32_t w = OpenWriter(name.c_str(), c.channels);
    const int32_t r = OpenReader(name.c_str(), "most", c.channels);
    int32_t waited = -1;
    EXPECT_EQ(
        SVX_WriteOutputSamplePoints(w, data.data(), c.most + 1, c.channels, 500, nullptr, &waited),
        SVX_RESULT_INVALID_PARAMETER);
    EXPECT_EQ(waited, 0);
    waited = -1;
    EXPECT_EQ(
        SVX_ReadInputSamplePoints(r, data.data(), c.most + 1, c.channels, 500, nullptr, &waited),
        SVX_RESULT_INVALID_PARAMETER);
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(SVX_WriteOutputSamplePoints(w, data.data(), c.most, c.channels, 0, nullptr, nullptr),
              0);  // the ring is full now, up to the one float left free
    EXPECT_EQ(SVX_ReadInputSamplePoints(r, data.data(), c.most, c.channels, 0, nullptr, nullptr),
              c.most);
    // A count no writer opens with (kept from an earlier stream, or a table half read): the
    // read waits for the writer's open to set the stream's own.
    SVX_SourceEntry& e = entry(r / 256);
    e.nChannelsPerSamplePoint = 1000;
    EXPECT_EQ(SVX_ReadInputSamplePoints(r, data.data(), 1024, 4, 0, nullptr, nullptr), 0);
    e.nChannelsPerSamplePoint = c.channels;
  }
}

TEST_F(ReaderTest, DestinationStride) {
  int32_t w = OpenWriter("VLF", 2);
  int32_t h = OpenReader("VLF");
  ASSERT_GE(WriteRamp(w, 6, 2), 0);  // 1, 2, ..., 12
  float mono[2];
  ASSERT_EQ(SVX_ReadInputSamplePoints(h, mono, 2, 1, 0, nullptr, nullptr), 2);
  EXPECT_EQ(mono[0], 1.0f);  // channel 0 only
  EXPECT_EQ(mono[1], 3.0f);
  float wide[6] = {-7, -7, -7, -7, -7, -7};
  ASSERT_EQ(SVX_ReadInputSamplePoints(h, wide, 2, 3, 0, nullptr, nullptr), 2);
  const float expect_wide[6] = {5, 6, -7, 7, 8, -7};  // channel 2 is not written
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wide[i], expect_wide[i]) << i;
  float stereo[4];
  ASSERT_EQ(SVX_ReadInputSamplePoints(h, stereo, 2, 2, 0, nullptr, nullptr), 2);
  EXPECT_EQ(stereo[0], 9.0f);
  EXPECT_EQ(stereo[3], 12.0f);
  EXPECT_EQ(view(0)->slots[0].iReadIndex, 12);
}

// A writer that wrote 4096 stereo points in one block with a record.
class ReaderChunkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    w_ = OpenWriter("VLF", 2, 44100.0);
    r_ = OpenReader("VLF");
    written_ = WriterChunk(1000000, 1700000000.25, 2.0);
    written_.nPointsInChunk = 4096;
    written_.reserved1[5] = 0x5E;
    ASSERT_GE(WriteRamp(w_, 4096, 2, 1.0f, &written_), 0);
  }
  int32_t Read(int32_t count, SVX_ChunkInfo* ci) {
    dst_.assign(static_cast<size_t>(count) * 2, 0.0f);
    return SVX_ReadInputSamplePoints(r_, dst_.data(), count, 2, 0, ci, nullptr);
  }
  static SVX_ChunkInfo Blank() {
    SVX_ChunkInfo ci;
    PrepareChunkInfo(&ci);
    ci.iValidity = 0xFF;
    ci.dRadioFrequency = 1234.0;
    return ci;
  }
  int32_t w_ = -1, r_ = -1;
  SVX_ChunkInfo written_;
  std::vector<float> dst_;
};

TEST_F(ReaderChunkTest, WholeBlockGetsItsRecord) {
  SVX_ChunkInfo ci = Blank();
  ASSERT_EQ(Read(4096, &ci), 4096);
  SVX_ChunkInfo expected = written_;
  expected.nChannelsPerPoint = 2;  // the reader's stride
  EXPECT_EQ(memcmp(&ci, &expected, sizeof(ci)), 0);
}

TEST_F(ReaderChunkTest, ReadsInOtherBlockSizesFindARecordOnlyNearABlockStart) {
  SVX_ChunkInfo ci = Blank();
  ASSERT_EQ(Read(1000, &ci), 1000);
  EXPECT_EQ(ci.iValidity, 0x0Eu);
  EXPECT_EQ(ci.nTotalPoints, 1000000);
  EXPECT_EQ(ci.nPointsInChunk, 1000);
  ci = Blank();
  ASSERT_EQ(Read(1000, &ci), 1000);  // starts 2000 floats into the block
  EXPECT_EQ(ci.iValidity, 0u);
  EXPECT_EQ(ci.dValueRange, 2.0);         // the stream's full-scale value
  EXPECT_EQ(ci.dRadioFrequency, 1234.0);  // everything else as the caller had it
  EXPECT_EQ(ci.nTotalPoints, 0);
  EXPECT_EQ(ci.nPointsInChunk, 1000);
  EXPECT_EQ(ci.nChannelsPerPoint, 2);
}

TEST_F(ReaderChunkTest, OffsetIntoTheBlockShiftsCounterAndTimes) {
  ASSERT_EQ(Read(50, nullptr), 50);
  SVX_ChunkInfo ci = Blank();
  ASSERT_EQ(Read(100, &ci), 100);  // starts 50 points (100 floats) after the block start
  EXPECT_EQ(ci.nTotalPoints, 1000050);
  EXPECT_NEAR(ci.dRelativeTime, written_.dRelativeTime + 50 / 44100.0, 1e-12);
  EXPECT_NEAR(GetUnixTime(&ci), 1700000000.25 + 50 / 44100.0, 1e-6);
  EXPECT_NE(GetUnixTime(&ci), 1700000000.25);
  EXPECT_EQ(ci.reserved1[5], 0x5E);
}

TEST_F(ReaderChunkTest, ReadStartingJustBeforeABlockGetsANegativeOffset) {
  ASSERT_EQ(Read(4096 - 10, nullptr), 4096 - 10);
  SVX_ChunkInfo next = WriterChunk(1004096, 1700000001.0);
  ASSERT_GE(WriteRamp(w_, 4096, 2, 1.0f, &next), 0);
  SVX_ChunkInfo ci = Blank();
  ASSERT_EQ(Read(20, &ci), 20);
  EXPECT_EQ(ci.nTotalPoints, 1004096 - 10);
  EXPECT_NEAR(GetUnixTime(&ci), 1700000001.0 - 10 / 44100.0, 1e-6);
}

TEST_F(ReaderChunkTest, RecordSizeDecidesWhatIsFilled) {
  // Below 256: untouched.
  SVX_ChunkInfo small = Blank();
  small.iStructSize = 255;
  SVX_ChunkInfo before = small;
  ASSERT_EQ(Read(10, &small), 10);
  EXPECT_EQ(memcmp(&small, &before, sizeof(small)), 0);
  // Above 256: only the counts.
  ASSERT_EQ(Read(4086 - 20, nullptr), 4066);
  SVX_ChunkInfo next = WriterChunk(5, 1.0);
  ASSERT_GE(WriteRamp(w_, 100, 2, 1.0f, &next), 0);
  SVX_ChunkInfo big = Blank();
  big.iStructSize = 257;
  before = big;
  ASSERT_EQ(Read(30, &big), 30);
  before.nPointsInChunk = 30;
  before.nChannelsPerPoint = 2;
  EXPECT_EQ(memcmp(&big, &before, sizeof(big)), 0);
  // A stored record with another size is not handed on.
  view(0)->chunks[8].iStructSize = 100;
  SVX_ChunkInfo ci = Blank();
  EXPECT_EQ(FillReaderChunkInfo(view(0), &entry(0), 8192, &ci), 0);
  EXPECT_EQ(ci.iValidity, 0u);
  view(0)->chunks[8].iStructSize = 256;
  EXPECT_EQ(FillReaderChunkInfo(view(0), &entry(0), 8192, &ci), 1);
  EXPECT_EQ(ci.nTotalPoints, 5);
  EXPECT_EQ(FillReaderChunkInfo(nullptr, &entry(0), 0, &ci), 0);
  EXPECT_EQ(FillReaderChunkInfo(view(0), &entry(0), 0, nullptr), 0);
}

TEST_F(ReaderChunkTest, OpenHandsBackTheRecordOfItsPosition) {
  // A second writer block of 50 points with a record; a reader opened after it starts 50
  // points into that block.
  SVX_ChunkInfo next = WriterChunk(1004096, 1700000001.0);
  ASSERT_GE(WriteRamp(w_, 50, 2, 1.0f, &next), 0);
  SVX_ChunkInfo ci = Blank();
  int32_t h = SVX_OpenAudioInput("VLF", "late", 0, nullptr, 7, 0, 0, &ci);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(ci.nTotalPoints, 1004096 + 50);
  EXPECT_EQ(ci.nChannelsPerPoint, 7);
  EXPECT_NEAR(GetUnixTime(&ci), 1700000001.0 + 50 / 44100.0, 1e-6);
  // Far from any block start: no record, the stream's range.
  ASSERT_GE(WriteRamp(w_, 1000, 2), 0);
  ci = Blank();
  ASSERT_EQ(SVX_OpenAudioInput("VLF", "later", 0, nullptr, 3, 0, 0, &ci), 2);
  EXPECT_EQ(ci.iValidity, 0u);
  EXPECT_EQ(ci.dValueRange, 1.0);
  EXPECT_EQ(ci.nChannelsPerPoint, 3);
  EXPECT_EQ(ci.dRadioFrequency, 1234.0);
}

}  // namespace
}  // namespace svx::test
