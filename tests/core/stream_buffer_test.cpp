// Opening stream buffers by name, handles, chunk lookup by ring position.
#include "stream_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "chunk_info.h"
#include "chunk_record.h"
#include "core_fixture.h"
#include "event_history.h"
#include "source_table.h"

namespace svx::test {
namespace {

using StreamBufferTest = CoreTest;

TEST_F(StreamBufferTest, ResolveHandle) {
  ASSERT_EQ(OpenWriter("Stream2", 2), 256 + SVX_WRITER_HANDLE_SLOT);  // entry 1 has a view
  const struct {
    int32_t handle;
    bool resolves;
    int entry, slot;
  } cases[] = {
      {0x100, true, 1, 0},
      {0x110, true, 1, 16},
      {0x111, false, -1, -1},  // slot 17
      {0x800, false, -1, -1},  // entry 8
      {0x011, false, -1, -1},
      {0x000, false, -1, -1},  // entry 0 has no view
      {0x700, false, -1, -1},
      {-1, false, -1, -1},
      {-256, false, -1, -1},
      {INT_MIN, false, -1, -1},
      {INT_MIN + 0x100, false, -1, -1},
      {INT_MAX, false, -1, -1},
  };
  for (const auto& c : cases) {
    int e = 99, s = 99;
    SVX_SourceEntry* se = nullptr;
    SVX_StreamBuffer* b = ResolveHandle(c.handle, &e, &s, &se);
    EXPECT_EQ(b, c.resolves ? view(1) : nullptr) << std::hex << c.handle;
    EXPECT_EQ(e, c.entry) << std::hex << c.handle;
    EXPECT_EQ(s, c.slot) << std::hex << c.handle;
    // The entry output is set whenever the handle is in range and the table is mapped.
    uint32_t u = static_cast<uint32_t>(c.handle);
    bool in_range = u / 256 < 8 && u % 256 < 17;
    EXPECT_EQ(se, in_range ? &entry(static_cast<int>(u / 256)) : nullptr) << std::hex << c.handle;
  }
  EXPECT_EQ(ResolveHandle(0x100, nullptr, nullptr, nullptr), view(1));
}

TEST_F(StreamBufferTest, NewStreamIsCreatedUnderItsNameAndLogged) {
  SVX_SourceEntry* e = nullptr;
  int index = -1;
  SVX_StreamBuffer* b = FindOrOpenStream("VLF", true, &e, &index);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(e, &entry(0));
  EXPECT_STREQ(e->StreamID, "VLF");
  EXPECT_EQ(table()->iDayLastUsed[0], TodayDayNumber());
  EXPECT_EQ(ShownEvents(), std::vector<std::string>{"Created 'SonvexaBuffer_VLF'"});
  // A new header.
  EXPECT_EQ(b->iFlags, 0u);
  EXPECT_EQ(b->iFormatChanged, 1);
  EXPECT_EQ(b->iWriteIndex, 0);
  EXPECT_EQ(b->nBufferChannels, 2);
  EXPECT_EQ(b->nCapacity, 131072);
  EXPECT_EQ(b->nValidPoints, 0);
  EXPECT_EQ(b->iNewestChunk, -1);
  EXPECT_EQ(NewestChunk(b), nullptr);

  // The object really carries that name: opening it again finds this very memory.
  os::SharedMemory other;
  bool existed = false;
  ASSERT_TRUE(
      os::SharedMemoryCreate("SonvexaBuffer_VLF", sizeof(SVX_StreamBuffer), &other, &existed));
  ASSERT_TRUE(os::SharedMemoryMap(&other));
  EXPECT_TRUE(existed);
  b->iWriteIndex = 4242;
  EXPECT_EQ(static_cast<SVX_StreamBuffer*>(other.view)->iWriteIndex, 4242);

  // Opening it again in this process uses the view it has: no new event.
  EXPECT_EQ(FindOrOpenStream("VLF", true, nullptr, nullptr), b);
  EXPECT_EQ(table()->iEventCount, 1);

  // After letting go of its own view while the object lives on, the process re-opens it and
  // leaves the header as it is.
  ReleaseStream(0);
  EXPECT_EQ(view(0), nullptr);
  SVX_StreamBuffer* again = FindOrOpenStream("VLF", true, nullptr, &index);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(again->iWriteIndex, 4242);
  EXPECT_EQ(again->iFormatChanged, 1);
  EXPECT_EQ(again->iNewestChunk, -1);
  EXPECT_EQ(ShownEvents().back(), "Re-opened 'SonvexaBuffer_VLF'");
  os::SharedMemoryClose(&other);
}

TEST_F(StreamBufferTest, EmptyStreamIDUsesNoNameAndTheEntryIndex) {
  entry(3).StreamID[0] = 0;
  int index = -1;
  ASSERT_NE(FindOrOpenStream("", true, nullptr, &index), nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ShownEvents().back(), "Created 'SonvexaBuffer_NoName3'");
}

TEST_F(StreamBufferTest, NullNameTakesAnEntryWithAnOpenWriter) {
  // Without views and without an open writer there is nothing to take.
  EXPECT_EQ(FindOrOpenStream(nullptr, true, nullptr, nullptr), nullptr);
  EXPECT_EQ(SVX_OpenAudioInput(nullptr, "r", 0, nullptr, 2, 0, 0, nullptr), -17);
  // Entry 6 says a writer (of another process) has it open; entry 3's name is empty.
  entry(3).StreamID[0] = 0;
  entry(3).iOutputFlags = SVX_WRITER_OPEN;
  entry(6).iOutputFlags = SVX_WRITER_OPEN;
  int index = -1;
  ASSERT_NE(FindOrOpenStream(nullptr, true, nullptr, &index), nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ShownEvents().back(), "Created 'SonvexaBuffer_NoName3'");
}

TEST_F(StreamBufferTest, NullNameReturnsTheLowestMappedEntry) {
  ASSERT_NE(FindOrOpenStream("Stream6", true, nullptr, nullptr), nullptr);
  ASSERT_NE(FindOrOpenStream("Stream3", true, nullptr, nullptr), nullptr);
  ASSERT_NE(view(2), nullptr);
  ASSERT_NE(view(5), nullptr);
  int index = -1;
  SVX_SourceEntry* e = nullptr;
  EXPECT_EQ(FindOrOpenStream(nullptr, false, &e, &index), view(2));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(e, &entry(2));
  EXPECT_EQ(SVX_OpenAudioInput(nullptr, "r", 0, nullptr, 2, 0, 0, nullptr), 2 * 256);
  // Without the create flag an unmapped name is not opened.
  EXPECT_EQ(FindOrOpenStream("Stream1", false, &e, &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(view(0), nullptr);
}

TEST_F(StreamBufferTest, OpenFailsWithoutTable) {
  LibraryDetach();
  int index = 5;
  EXPECT_EQ(FindOrOpenStream("VLF", true, nullptr, &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(SVX_OpenAudioOutput("VLF", "", 1.0, 2), -17);
  EXPECT_EQ(SVX_OpenAudioInput("VLF", "r", 0, nullptr, 2, 0, 0, nullptr), -17);
  AppendEvent("nowhere to go");  // does nothing
  ASSERT_TRUE(LibraryAttach());
}

// A buffer whose SegmentMap the test sets up by hand.
class ChunkLookupTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    b_ = FindOrOpenStream("Lookup", true, nullptr, nullptr);
    ASSERT_NE(b_, nullptr);
  }
  void Map(int segment, int32_t start, int32_t chunk) { b_->SegmentMap[segment] = {start, chunk}; }
  int Find(int32_t p, int32_t* offset) { return FindChunkForPosition(b_, p, offset); }
  SVX_StreamBuffer* b_ = nullptr;
};

TEST_F(ChunkLookupTest, PositionsNearABlockStart) {
  // A block that started at 2048 (segment 2) and ran into segment 3.
  Map(2, 2048, 2);
  Map(3, 2048, 2);
  const struct {
    int32_t p;
    int chunk;
    int32_t offset;
  } cases[] = {
      {2048, 2, 0},
      {2048 + 127, 2, 63},  // 127 floats after: found, 63 points with 2 channels
      {2048 + 128, -1, 0},  // 128 floats after: nothing
      {2048 + 1, 2, 0},     // less than one point: truncated toward zero
      {2048 - 1, 2, 0},
      {2048 - 2, 2, -1},
      {2048 - 127, 2, -63},  // from segment 1 via its neighbour
      {2048 - 128, -1, 0},
      {3072 + 5, -1, 0},  // in segment 3, far from the start it points to
      {0, 0, 0},
      {127, 0, 63},  // a new map answers 0..127 with chunk slot 0
      {128, -1, 0},
  };
  for (const auto& c : cases) {
    int32_t offset = 777;
    EXPECT_EQ(Find(c.p, &offset), c.chunk) << c.p;
    EXPECT_EQ(offset, c.offset) << c.p;
  }
  // Three channels divide the difference too.
  b_->nBufferChannels = 3;
  int32_t offset = 0;
  EXPECT_EQ(Find(2048 + 127, &offset), 2);
  EXPECT_EQ(offset, 42);
  EXPECT_EQ(Find(2048 - 127, &offset), 2);
  EXPECT_EQ(offset, -42);
  EXPECT_EQ(Find(2048, nullptr), 2);
  EXPECT_EQ(FindChunkForPosition(nullptr, 2048, &offset), -1);
  EXPECT_EQ(offset, 0);
}

TEST_F(ChunkLookupTest, BlockStartIsReadThroughTheChunkIndex) {
  // Segment 5 points to chunk 9, whose own entry holds the block start.
  Map(5, 123456, 9);
  Map(9, 5130, 9);
  int32_t offset = 0;
  EXPECT_EQ(Find(5130 + 40, &offset), 9);
  EXPECT_EQ(offset, 20);
}

TEST_F(ChunkLookupTest, NeighboursWrapAroundTheMap) {
  // Segment 0's left neighbour is 255 and segment 255's right neighbour is 0.
  for (int s = 0; s < 256; ++s) Map(s, -100000, 100);  // far away everywhere
  Map(100, -100000, 100);
  Map(255, 0, 7);
  Map(7, 90, 7);
  int32_t offset = 0;
  EXPECT_EQ(Find(100, &offset), 7);
  EXPECT_EQ(offset, 5);
  Map(255, 0, 100);
  Map(0, 0, 8);
  Map(8, 261900, 8);
  EXPECT_EQ(Find(261950, &offset), 8);
  EXPECT_EQ(offset, 25);
}

TEST_F(ChunkLookupTest, OutOfRangeChunkIndicesAreNeverUsed) {
  const int32_t hostile[] = {-1, 256, 1000, INT_MIN, INT_MAX};
  for (int32_t c : hostile) {
    for (int s = 0; s < 256; ++s) Map(s, 4096, c);
    int32_t offset = 99;
    EXPECT_EQ(Find(4096, &offset), -1) << c;
    EXPECT_EQ(offset, 0) << c;
    // A valid neighbour still answers: a block that started in segment 3, while segment 4's
    // own index is hostile. (An entry names the record of its own segment only with its own
    // index: one with another index points to where a block covering it began.)
    Map(3, 4000, 3);
    Map(4, 4000, c);
    Map(5, 4096, c);
    EXPECT_EQ(Find(4096, &offset), 3) << c;
    EXPECT_EQ(offset, 48) << c;
  }
  // Hostile block starts and positions give no answer and no overflow.
  for (int s = 0; s < 256; ++s) Map(s, INT_MIN, s);
  int32_t offset = 0;
  const int32_t positions[] = {0, 262143, INT_MAX, -1, -5000};
  for (int32_t p : positions) EXPECT_EQ(Find(p, &offset), -1) << p;
}

// A copy comes only from a record whose block is in the ring now: one that starts at or after
// the position once the writer has published it, one behind the position until the writer comes
// back to its start a lap later, never one whose entry is sealed; also across the ring's end.
TEST_F(ChunkLookupTest, CopiesOnlyRecordsOfBlocksInTheRing) {
  for (int s = 0; s < 256; ++s) Map(s, -1, s);  // all sealed
  for (int k : {0, 3}) {
    PrepareChunkInfo(&b_->chunks[k]);
    b_->chunks[k].nTotalPoints = 1000 + k;
  }
  Map(3, 3100, 3);
  Map(0, 0, 0);
  const int32_t L = SVX_RING_FLOATS;
  const struct {
    int32_t write, p;
    int chunk;
    int32_t offset;
  } cases[] = {
      {3100, 3050, -1, 0},      // the block 50 floats ahead is not published yet
      {3100, 3100, -1, 0},      // nor the one right here
      {3101, 3050, 3, -25},     // now it is
      {3101, 3100, 3, 0},       // at its start
      {3200, 3150, 3, 25},      // a block that began behind the position
      {3099, 3150, 3, 25},      // the writer close behind, one lap on
      {3100, 3150, -1, 0},      // ... and back at the block's start: its record may be new
      {100, L - 44, 0, -22},    // across the ring's end
      {L - 10, L - 44, -1, 0},  // not published yet
      {3200, 2000, -1, 0},      // far from any block start
  };
  for (const auto& c : cases) {
    b_->iWriteIndex = c.write;
    SVX_ChunkInfo ci = {};
    int32_t offset = 99;
    EXPECT_EQ(CopyChunkForPosition(b_, c.p, 2, &ci, &offset), c.chunk) << c.write << " " << c.p;
    EXPECT_EQ(offset, c.offset) << c.write << " " << c.p;
    if (c.chunk >= 0) {
      EXPECT_EQ(ci.nTotalPoints, 1000 + c.chunk);
    }
  }
  // A sealed entry: the writer is rewriting the record.
  b_->iWriteIndex = 3200;
  Map(3, -1, 3);
  SVX_ChunkInfo ci = {};
  EXPECT_EQ(CopyChunkForPosition(b_, 3100, 2, &ci, nullptr), -1);
  EXPECT_EQ(CopyChunkForPosition(nullptr, 3100, 2, &ci, nullptr), -1);
}

TEST_F(ChunkLookupTest, NewestChunk) {
  const struct {
    int32_t k;
    bool some;
  } cases[] = {{-1, false},  {0, true},        {255, true},
               {256, false}, {INT_MIN, false}, {INT_MAX, false}};
  for (const auto& c : cases) {
    b_->iNewestChunk = c.k;
    EXPECT_EQ(NewestChunk(b_), c.some ? &b_->chunks[c.k] : nullptr) << c.k;
  }
  EXPECT_EQ(NewestChunk(nullptr), nullptr);
}

// Looking whether an entry is in use only opens: an object nobody has stays absent, and one that
// another process is still setting up (its header not yet filled) counts as in use at once,
// instead of being waited for and then taken for an idle one.
TEST_F(StreamBufferTest, LookingAtAnEntryOnlyOpens) {
  EXPECT_FALSE(EntryInUse(2));
  os::SharedMemory probe;
  EXPECT_FALSE(os::SharedMemoryOpen("SonvexaBuffer_Stream3", sizeof(SVX_StreamBuffer), &probe))
      << "looking made the object";
  EXPECT_STREQ(probe.error, "");

  os::SharedMemory creator;  // another process's, in the middle of its set-up
  bool existed = true;
  ASSERT_TRUE(os::SharedMemoryCreate("SonvexaBuffer_Stream3", sizeof(SVX_StreamBuffer), &creator,
                                     &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(EntryInUse(2));
  for (int k = 0; k < SVX_SOURCE_COUNT; ++k) table()->iDayLastUsed[k] = k == 2 ? 1 : 100;
  EXPECT_EQ(ChooseEntryForStream("Another"), 0) << "entry 2 is being set up elsewhere";
  os::SharedMemoryClose(&creator);
}

}  // namespace
}  // namespace svx::test
