#include "chunk_record.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ring_position.h"
#include "shared_access.h"
#include "stream_buffer.h"

namespace svx {

namespace {

constexpr int32_t kNear = 128;  // floats between a position and the block start it matches
constexpr int kRecordWords = sizeof(SVX_ChunkInfo) / sizeof(uint32_t);
constexpr int32_t kSealed = -1;  // a block start no position has

// The words of shared records go one by one through atomic accesses: another process may change
// them while this one copies, and the seal tells afterwards whether it did.
inline std::atomic_ref<int32_t> Word(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field));
}

void LoadRecord(const SVX_ChunkInfo& from, SVX_ChunkInfo* to) {
  uint32_t words[kRecordWords];
  uint32_t* src = reinterpret_cast<uint32_t*>(const_cast<SVX_ChunkInfo*>(&from));
  for (int i = 0; i < kRecordWords; ++i) {
    words[i] = std::atomic_ref<uint32_t>(src[i]).load(std::memory_order_acquire);
  }
  memcpy(to, words, sizeof(words));
}

// Each word a release store: the seal that the writer broke before is visible to any reader that
// sees one of them.
void StoreRecord(const SVX_ChunkInfo& from, SVX_ChunkInfo* to) {
  uint32_t words[kRecordWords];
  memcpy(words, &from, sizeof(words));
  uint32_t* dst = reinterpret_cast<uint32_t*>(to);
  for (int i = 0; i < kRecordWords; ++i) {
    std::atomic_ref<uint32_t>(dst[i]).store(words[i], std::memory_order_release);
  }
}

// The chunk slot first, then the block start that seals it: a reader that sees the start sees
// the slot that goes with it.
void SetEntry(SVX_SegmentMapEntry& m, int32_t start, int32_t slot) {
  Word(m.iChunkSlot).store(slot, std::memory_order_relaxed);
  Word(m.iBlockStart).store(start, std::memory_order_release);
}

bool ValidSlot(int32_t c) { return c >= 0 && c < SVX_SEGMENT_COUNT; }

// Signed distance from a to b around a ring of length L, in -L/2..L/2.
int32_t SignedDistance(int32_t a, int32_t b, int32_t L) {
  int32_t d = Distance(a, b, L);
  return d > L / 2 ? d - L : d;
}

struct Candidate {
  int32_t slot = -1;
  int32_t start = 0;
  int32_t floats = 0;  // position minus block start, around the ring
};

// The chunk slot whose own SegmentMap entry says its block starts nearest to p (through the
// entries of p's segment and its two neighbours, which point to the slot of the block that
// covers them), if nearer than kNear floats.
Candidate NearestBlockStart(const SVX_StreamBuffer* b, int32_t p, int32_t L) {
  Candidate best;
  if (!b || L <= 0 || p < 0 || p >= L) return best;
  int32_t s = SegmentOf(p);
  if (s >= SVX_SEGMENT_COUNT) s = SVX_SEGMENT_COUNT - 1;
  const int32_t looks[3] = {s, (s + SVX_SEGMENT_COUNT - 1) % SVX_SEGMENT_COUNT,
                            (s + 1) % SVX_SEGMENT_COUNT};
  int32_t nearest = kNear;
  for (int32_t t : looks) {
    const int32_t c = Word(b->SegmentMap[t].iChunkSlot).load(std::memory_order_acquire);
    if (!ValidSlot(c)) continue;
    const SVX_SegmentMapEntry& own = b->SegmentMap[c];
    const int32_t start = Word(own.iBlockStart).load(std::memory_order_acquire);
    // The entry of slot c describes slot c's record only while it names that slot.
    if (start < 0 || start >= L || Word(own.iChunkSlot).load(std::memory_order_acquire) != c) {
      continue;
    }
    const int32_t d = SignedDistance(start, p, L);
    if (std::abs(d) < nearest) {
      nearest = std::abs(d);
      best = {c, start, d};
    }
  }
  return best;
}

int32_t ChannelsOrBuffer(const SVX_StreamBuffer* b, int32_t n) {
  return n > 0 ? n : LoadAcquire(b->nBufferChannels);
}

}  // namespace

int FindChunkForPosition(const SVX_StreamBuffer* b, int32_t position, int32_t* offset,
                         int32_t n) {
  if (offset) *offset = 0;
  if (!b) return -1;
  n = ChannelsOrBuffer(b, n);
  Candidate c = NearestBlockStart(b, position, UsedLength(n));
  if (c.slot >= 0 && offset) *offset = c.floats / n;
  return c.slot;
}

const SVX_ChunkInfo* NewestChunk(const SVX_StreamBuffer* b) {
  if (!b) return nullptr;
  int32_t k = LoadAcquire(b->iNewestChunk);
  return ValidSlot(k) ? &b->chunks[k] : nullptr;
}

void StoreChunkRecord(SVX_StreamBuffer* b, const SVX_ChunkInfo& record, int32_t start,
                      int32_t end, int32_t count, int32_t L) {
  const int32_t k = SegmentOf(start);
  SVX_SegmentMapEntry* map = b->SegmentMap;
  Word(map[k].iBlockStart).store(kSealed, std::memory_order_relaxed);
  StoreRecord(record, &b->chunks[k]);
  SetEntry(map[k], start, k);
  StoreRelease(b->iNewestChunk, k);
  if (count == 0) return;
  const int32_t length = Distance(start, end, L);
  const int32_t last = end > 0 ? SegmentOf(end - 1) : 0;
  // The segments after the first that the block covers up to its last one point to its record;
  // a block that went once round the ring covers them all.
  if (last != k || length > L / 2) {
    for (int32_t s = (k + 1) % SVX_SEGMENT_COUNT; s != last; s = (s + 1) % SVX_SEGMENT_COUNT) {
      SetEntry(map[s], start, k);
    }
  }
  // The last segment keeps its entry, unless that names a block whose start this one overwrote:
  // that block's record no longer belongs to anything in the ring.
  if (last != k) {
    const int32_t old = Word(map[last].iBlockStart).load(std::memory_order_relaxed);
    if (old >= 0 && old < L && Distance(start, old, L) < length) {
      Word(map[last].iBlockStart).store(kSealed, std::memory_order_release);
    }
  }
}

int CopyChunkForPosition(const SVX_StreamBuffer* b, int32_t p, int32_t n, SVX_ChunkInfo* out,
                         int32_t* offset) {
  if (offset) *offset = 0;
  if (!b || !out) return -1;
  n = ChannelsOrBuffer(b, n);
  const int32_t L = UsedLength(n);
  if (L == 0) return -1;
  // Published first: a block found below that starts before this position is then in the ring.
  const int32_t published = LoadAcquire(b->iWriteIndex);
  const Candidate c = NearestBlockStart(b, p, L);
  if (c.slot < 0) return -1;
  // A block that starts at p or after it: only once the writer has moved past its start, or the
  // record in its place is the one a lap earlier.
  if (c.floats <= 0 && Distance(p, c.start, L) >= Distance(p, published, L)) return -1;
  const SVX_SegmentMapEntry& m = b->SegmentMap[c.slot];
  LoadRecord(b->chunks[c.slot], out);
  if (Word(m.iBlockStart).load(std::memory_order_acquire) != c.start ||
      Word(m.iChunkSlot).load(std::memory_order_acquire) != c.slot) {
    return -1;  // rewritten meanwhile: the record of this block is gone
  }
  // A block that started behind p: the writer may only come back to its start after a lap, and
  // then its record here may be the new one's with the same start.
  if (c.floats > 0 && Distance(p, LoadAcquire(b->iWriteIndex), L) >= L - c.floats) return -1;
  if (offset) *offset = c.floats / n;
  return c.slot;
}

bool CopyNewestChunk(const SVX_StreamBuffer* b, SVX_ChunkInfo* out) {
  if (!b || !out) return false;
  // The newest record is rewritten at most once per block: a few tries always find it whole
  // unless the writer writes blocks as fast as this copies.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int32_t k = LoadAcquire(b->iNewestChunk);
    if (!ValidSlot(k)) return false;
    const SVX_SegmentMapEntry& m = b->SegmentMap[k];
    const int32_t seal = Word(m.iBlockStart).load(std::memory_order_acquire);
    if (seal == kSealed) continue;
    LoadRecord(b->chunks[k], out);
    if (Word(m.iBlockStart).load(std::memory_order_acquire) == seal) return true;
  }
  return false;
}

}  // namespace svx
