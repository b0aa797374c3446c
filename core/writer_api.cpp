// The writer side of a stream: open, parameters, free space, write, close.
#include "writer_api.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "chunk_record.h"
#include "connections.h"
#include "peer_events.h"
#include "peer_liveness.h"
#include "ring_position.h"
#include "shared_access.h"
#include "source_table.h"
#include "stream_buffer.h"
#include "stream_id.h"
#include "stream_wait.h"

namespace svx {

int32_t WriterFreeSpace(int index, int* openReaders, int* slowest, int32_t* slowestRead) {
  if (openReaders) *openReaders = 0;
  if (slowest) *slowest = -1;
  if (slowestRead) *slowestRead = 0;
  ProcessState& p = g_process;
  if (index < 0 || index >= SVX_SOURCE_COUNT || !p.table) return 0;
  SVX_StreamBuffer* b = p.bufferViews[index].load();
  if (!b) return 0;
  int32_t n = p.table->entries[index].nChannelsPerSamplePoint;
  int32_t L = UsedLength(n);
  if (L == 0) return 0;
  int32_t write = LoadAcquire(b->iWriteIndex);
  int32_t free = (L - 1) / n;
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    const SVX_ConnectionSlot& s = b->slots[j];
    if (!(LoadAcquire(s.iSlotFlags) & SVX_SLOT_IN_USE)) continue;
    if (openReaders) ++*openReaders;
    int32_t read = LoadAcquire(s.iReadIndex);
    int32_t room = (L - 1 - Distance(read, write, L)) / n;
    if (room < free || (slowest && *slowest < 0)) {
      if (room < free) free = room;
      if (slowest) *slowest = j;
      if (slowestRead) *slowestRead = read;
    }
  }
  return free;
}

namespace {

// The slot that left the writes the least room at the last full look, and its read position
// then. While that reader has not moved and its slot is still in use, no other reader leaves
// less room (readers only move on; a new one starts at the write position), so the next write
// needs no look at every slot. A new channel count changes the ring's length and with it every
// distance: then all are looked at again. `buffer` is only compared, never dereferenced.
// Kept per process, not per thread: thread-local storage would bring in the threads library's
// keys, whose lock holds semaphores that no unload gives back. A thread that finds it taken by
// another thread writing the same entry this moment looks at every slot instead.
struct SlowestReader {
  std::atomic<bool> taken{false};
  const SVX_StreamBuffer* buffer = nullptr;
  int32_t channels = 0;
  int32_t slot = 0;
  int32_t read = 0;
};
SlowestReader g_slowest[SVX_SOURCE_COUNT];

// The writer's free space as WriterFreeSpace gives it, from the kept slowest reader when it
// still holds. *anyReader: whether a reader is open.
int32_t FreeSpaceForWrite(int index, const SVX_StreamBuffer* b, int32_t n, int32_t L,
                          bool* anyReader, int* slowest) {
  SlowestReader& kept = g_slowest[index];
  const bool mine = !kept.taken.exchange(true, std::memory_order_acquire);
  if (mine && kept.buffer == b && kept.channels == n) {
    const SVX_ConnectionSlot& s = b->slots[kept.slot];
    if ((LoadAcquire(s.iSlotFlags) & SVX_SLOT_IN_USE) && LoadAcquire(s.iReadIndex) == kept.read) {
      *anyReader = true;
      *slowest = kept.slot;
      int32_t free = (L - 1 - Distance(kept.read, LoadAcquire(b->iWriteIndex), L)) / n;
      kept.taken.store(false, std::memory_order_release);
      return free;
    }
  }
  int readers = 0;
  int32_t read = 0;
  int32_t free = WriterFreeSpace(index, &readers, slowest, &read);
  *anyReader = readers > 0;
  if (mine) {
    kept.buffer = *slowest >= 0 ? b : nullptr;
    kept.channels = n;
    kept.slot = *slowest;
    kept.read = read;
    kept.taken.store(false, std::memory_order_release);
  }
  return free;
}

// A NaN never wins, as in the point-by-point comparison.
inline float Larger(float a, float acc) {
  return a > acc ? a : acc;
}

// Vectors of floats as one value (the compiler's vector extension): SIMD registers where the
// target has them, plain scalar code where it has not. Only used inside the copy loop below,
// which is always inlined, so that no function passes one by value.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

// Copies `total` interleaved floats of n channels (n dividing 4) and keeps the largest magnitude
// per channel in the same pass. Lane k of the accumulators always holds channel k % n; a maximum
// is the same in any order, so the result equals the point-by-point comparison bit for bit.
template <typename F, typename I>
__attribute__((always_inline)) inline void CopyWithPeaksLoop(float* dst, const float* src,
                                                             int64_t total, int32_t n,
                                                             float peak[4]) {
  constexpr int W = sizeof(F) / sizeof(float);
  I no_sign;
  for (int k = 0; k < W; ++k) no_sign[k] = 0x7fffffff;
  F a = {}, b = {}, c = {}, d = {};
  int64_t i = 0;
  for (; i + 4 * W <= total; i += 4 * W) {
    F v0, v1, v2, v3;
    memcpy(&v0, src + i, sizeof(F));
    memcpy(&v1, src + i + W, sizeof(F));
    memcpy(&v2, src + i + 2 * W, sizeof(F));
    memcpy(&v3, src + i + 3 * W, sizeof(F));
    memcpy(dst + i, &v0, sizeof(F));
    memcpy(dst + i + W, &v1, sizeof(F));
    memcpy(dst + i + 2 * W, &v2, sizeof(F));
    memcpy(dst + i + 3 * W, &v3, sizeof(F));
    // fabs by clearing the sign bit; a NaN stays a NaN and never wins the comparison.
    v0 = reinterpret_cast<F>(reinterpret_cast<I>(v0) & no_sign);
    v1 = reinterpret_cast<F>(reinterpret_cast<I>(v1) & no_sign);
    v2 = reinterpret_cast<F>(reinterpret_cast<I>(v2) & no_sign);
    v3 = reinterpret_cast<F>(reinterpret_cast<I>(v3) & no_sign);
    a = v0 > a ? v0 : a;
    b = v1 > b ? v1 : b;
    c = v2 > c ? v2 : c;
    d = v3 > d ? v3 : d;
  }
  a = b > a ? b : a;
  c = d > c ? d : c;
  a = c > a ? c : a;
  for (int k = 0; k < W; ++k) peak[k & (n - 1)] = Larger(a[k], peak[k & (n - 1)]);
  for (; i < total; ++i) {
    dst[i] = src[i];
    peak[i & (n - 1)] = Larger(std::fabs(src[i]), peak[i & (n - 1)]);
  }
}

void CopyWithPeaksSse(float* dst, const float* src, int64_t total, int32_t n, float peak[4]) {
  CopyWithPeaksLoop<Floats4, Ints4>(dst, src, total, n, peak);
}

#if SVX_COPY_AVX2
// Twice the width where the processor has AVX2: the stores of 16 bytes were what kept the copy
// below memcpy. Only in builds whose system keeps 32-byte stack alignment (see CMakeLists.txt).
__attribute__((target("avx2"))) void CopyWithPeaksAvx2(float* dst, const float* src,
                                                       int64_t total, int32_t n, float peak[4]) {
  CopyWithPeaksLoop<Floats8, Ints8>(dst, src, total, n, peak);
}

void CopyWithPeaks(float* dst, const float* src, int64_t total, int32_t n, float peak[4]) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    CopyWithPeaksAvx2(dst, src, total, n, peak);
  } else {
    CopyWithPeaksSse(dst, src, total, n, peak);
  }
}
#else
void CopyWithPeaks(float* dst, const float* src, int64_t total, int32_t n, float peak[4]) {
  CopyWithPeaksSse(dst, src, total, n, peak);
}
#endif

// Copies count points of `copy` channels into the ring from pos on, keeping the largest
// magnitude per channel; returns the position after the block.
int32_t CopyIntoRing(float* ring, int32_t pos, int32_t n, int32_t L, const float* src,
                     int32_t stride, int32_t copy, int32_t count, float peak[4]) {
  if (copy == n && stride == n) {
    // The same bytes as point by point, in at most two block copies.
    const bool fused = 4 % n == 0;
    int32_t done = 0;
    while (done < count) {
      int32_t fit = (L - pos) / n;
      int32_t k = count - done < fit ? count - done : fit;
      const float* from = src + static_cast<int64_t>(done) * n;
      if (fused) {
        CopyWithPeaks(ring + pos, from, static_cast<int64_t>(k) * n, n, peak);
      } else {
        memcpy(ring + pos, from, sizeof(float) * k * n);
      }
      done += k;
      pos += k * n;
      if (pos > L - n) pos = 0;
    }
    if (fused) return pos;
    for (int32_t i = 0; i < count; ++i) {
      const float* pt = src + static_cast<int64_t>(i) * n;
      for (int32_t c = 0; c < copy; ++c) {
        float a = std::fabs(pt[c]);
        if (a > peak[c]) peak[c] = a;
      }
    }
    return pos;
  }
  for (int32_t i = 0; i < count; ++i) {
    const float* pt = src + static_cast<int64_t>(i) * stride;
    for (int32_t c = 0; c < copy; ++c) {
      ring[pos + c] = pt[c];
      float a = std::fabs(pt[c]);
      if (a > peak[c]) peak[c] = a;
    }
    pos = Advance(pos, n, L);
  }
  return pos;
}

void StoreChunk(SVX_StreamBuffer* b, SVX_SourceEntry* e, const SVX_ChunkInfo* ci, int32_t start,
                int32_t end_index, int32_t count, int32_t L) {
  // Stored only when it changes: every store invalidates the line in the other processes.
  if (ci->dValueRange > 0 && LoadRelaxed(e->dValueRange) != ci->dValueRange) {
    StoreRelaxed(e->dValueRange, ci->dValueRange);
  }
  SVX_ChunkInfo record = *ci;
  record.nChannelsPerPoint = b->nBufferChannels;
  StoreChunkRecord(b, record, start, end_index, count, L);
}

}  // namespace

}  // namespace svx

using namespace svx;

extern "C" int32_t SVX_CALL SVX_OpenAudioOutput(const char* pszStreamID, const char* pszDescription,
                                                double dSampleRate,
                                                int32_t nChannelsPerSamplePoint) {
  if (nChannelsPerSamplePoint < 1 || nChannelsPerSamplePoint > 4) {
    return SVX_RESULT_FORMAT_NOT_SUPPORTED;
  }
  if (!StreamIdAcceptable(pszStreamID)) return SVX_RESULT_INVALID_PARAMETER;
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int i = -1;
  EntryClaim claim;  // until the writer is marked open
  SVX_StreamBuffer* b = FindOrOpenStream(pszStreamID, true, &e, &i, &claim);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  // Two writers would overwrite each other's blocks; one whose process ended is taken over.
  const bool dead_open = (LoadAcquire(b->iFlags) & SVX_WRITER_OPEN) &&
                         LoadAcquire(b->iWriterInstance) != g_process.instanceNumber;
  if (!ClaimWriter(i, b)) return SVX_RESULT_ANOTHER_WRITER;
  if (dead_open) AppendStreamEvent("Writer of a process that ended: taken over on", *e);
  e->dSampleRate = dSampleRate;
  CutStreamID(e->StreamID, pszStreamID ? pszStreamID : "_unnamed_");
  CopyText(e->Description, pszDescription ? pszDescription : "", SVX_DESCRIPTION_MAX);
  if (nChannelsPerSamplePoint != e->nChannelsPerSamplePoint) {
    StoreRelease(e->nChannelsPerSamplePoint, nChannelsPerSamplePoint);
    b->iFormatChanged = 1;
  }
  StoreRelease(b->iWriterInstance, g_process.instanceNumber);
  StoreRelease(e->iOutputFlags, SetBits(b->iFlags, SVX_WRITER_OPEN) | SVX_WRITER_OPEN);
  WriterRecord(i)->held.store(1);
  AppendStreamEvent("Writer opened", *e);
  BumpChangeCount();
  return WriterHandle(i);
}

extern "C" int32_t SVX_CALL SVX_GetOutputParams(const char* pszStreamID, double* pdSampleRate,
                                                int32_t* pnChannelsPerSamplePoint) {
  CallGuard guard;
  if (pdSampleRate) *pdSampleRate = 0.0;
  if (pnChannelsPerSamplePoint) *pnChannelsPerSamplePoint = 0;
  SVX_SourceEntry* e = nullptr;
  if (!FindOrOpenStream(pszStreamID, false, &e, nullptr) || !e) return SVX_RESULT_INVALID_HANDLE;
  if (pdSampleRate) *pdSampleRate = e->dSampleRate;
  if (pnChannelsPerSamplePoint) *pnChannelsPerSamplePoint = e->nChannelsPerSamplePoint;
  return SVX_RESULT_NO_ERROR;
}

extern "C" int32_t SVX_CALL SVX_CanWriteOutput(int32_t iHandle) {
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int index = -1;
  SVX_StreamBuffer* b = ResolveWriterHandle(iHandle, &index, &e);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  ConnectionUse use(WriterRecord(index));
  if (!use.held()) return SVX_RESULT_INVALID_HANDLE;
  if (!(LoadAcquire(b->iFlags) & SVX_WRITER_OPEN)) return SVX_RESULT_OUTPUT_NOT_OPEN;
  int32_t L = UsedLength(LoadAcquire(e->nChannelsPerSamplePoint));
  if (L == 0) return 0;
  // The room the slowest open reader leaves (all of the ring but one float without readers).
  int32_t write = LoadAcquire(b->iWriteIndex), d = 0;
  for (SVX_ConnectionSlot& s : b->slots) {
    if (!(LoadAcquire(s.iSlotFlags) & SVX_SLOT_IN_USE)) continue;
    int32_t behind = Distance(LoadAcquire(s.iReadIndex), write, L);
    if (behind > d) d = behind;
  }
  int32_t free = L - 1 - d;
  int32_t channels = b->nBufferChannels;
  return channels > 1 ? free / channels : free;
}

extern "C" int32_t SVX_CALL SVX_WriteOutputSamplePoints(int32_t iHandle, const float* pfltSource,
                                                        int32_t nSamplePoints,
                                                        int32_t iSourceStride, int32_t iTimeout_ms,
                                                        const SVX_ChunkInfo* pInChunkInfo,
                                                        int32_t* piWaited_ms) {
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int index = -1;
  if (piWaited_ms) *piWaited_ms = 0;
  SVX_StreamBuffer* b = ResolveWriterHandle(iHandle, &index, &e);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  // Closed, or not this process's: nothing is written.
  ConnectionUse use(WriterRecord(index));
  if (!use.held()) return SVX_RESULT_INVALID_HANDLE;
  int32_t n = e->nChannelsPerSamplePoint;
  int32_t copy = iSourceStride < n ? iSourceStride : n;
  int32_t L = UsedLength(n);
  // A block larger than the ring can ever make room for is refused at once, not waited for.
  if (copy < 1 || copy > 4 || iSourceStride < 1 || L == 0 || nSamplePoints < 0 ||
      (nSamplePoints > 0 && !pfltSource) || NeverFitsInRing(nSamplePoints, n)) {
    return SVX_RESULT_INVALID_PARAMETER;
  }
  float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool readers = false;
  int slowest = -1;
  int32_t free = 0, slowest_read = 0;
  bool gone = false;
  auto room = [&] {
    free = FreeSpaceForWrite(index, b, n, L, &readers, &slowest);
    if (free < nSamplePoints) {
      // Readers of processes that ended hold back no room; a view taken away or a close of
      // another thread ends the wait.
      if (!use.held() || !WaitMayGoOn(index, b, e, true)) return gone = true;
      free = FreeSpaceForWrite(index, b, n, L, &readers, &slowest);
    }
    if (slowest >= 0) slowest_read = LoadAcquire(b->slots[slowest].iReadIndex);
    return free >= nSamplePoints;
  };
  // Woken when the slowest reader moves on (or closes); a peer that only polls is caught by
  // the next look at the latest after one step.
  auto wait_once = [&](int32_t ms) {
    if (slowest >= 0) return WaitForReader(index, b, slowest, slowest_read, ms);
    os::SleepMs(ms);
    return false;
  };
  int32_t waited = 0;
  // Once readers are known to wake this writer, a wait sleeps until its next look at their
  // liveness (a reader that ended holds back room until it is closed), or a reclaim wakes it.
  bool wakes = PeerWakes(index, -1, b);
  bool ready = WaitInSteps(room, wait_once, iTimeout_ms, &waited, &wakes,
                           [&] { return MsUntilPeerLook(index); });
  NotePeerWakes(index, -1, b, wakes);
  if (piWaited_ms) *piWaited_ms = waited;
  if (waited > 0 || !ready) std::atomic_ref<int32_t>(e->nWriterWaits).fetch_add(1);  // overruns
  if (gone) return SVX_RESULT_INVALID_HANDLE;
  if (!ready) return SVX_RESULT_CANNOT_WRITE_YET;
  int32_t left = free - nSamplePoints;
  int32_t start = SafePosition(LoadAcquire(b->iWriteIndex), n, L);
  int32_t end =
      CopyIntoRing(b->ring, start, n, L, pfltSource, iSourceStride, copy, nSamplePoints, peak);
  // The block's record and map go before the position: a reader that sees the new position
  // (woken, it looks at once) must not find the record of the block a lap earlier.
  if (pInChunkInfo) StoreChunk(b, e, pInChunkInfo, start, end, nSamplePoints, L);
  int64_t valid = static_cast<int64_t>(b->nValidPoints) + nSamplePoints;
  if (valid > b->nCapacity) valid = b->nCapacity;
  b->nValidPoints = static_cast<int32_t>(valid < 0 ? 0 : valid);
  StoreRelease(b->iWriteIndex, end);
  WakeReaders(index, b);
  double range = e->dValueRange;
  for (int c = 0; c < 4; ++c) {
    float level = range > 0 ? static_cast<float>(peak[c] / range) : peak[c];
    if (e->fPeak[c] != level) e->fPeak[c] = level;
  }
  int32_t capacity = b->nCapacity;
  int64_t fill = 0;
  if (capacity > 0) {
    fill = !readers ? static_cast<int64_t>(b->nValidPoints) * 255 / capacity
                        : (static_cast<int64_t>(capacity) - left) * 255 / capacity;
  }
  // 0..255 even when the entry's channel count no longer matches the buffer's.
  int32_t level = static_cast<int32_t>(fill < 0 ? 0 : fill > 255 ? 255 : fill);
  if (e->iFillLevel != level) e->iFillLevel = level;
  return left;
}

extern "C" void SVX_CALL SVX_CloseAudioOutput(int32_t iHandle) {
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int index = -1;
  SVX_StreamBuffer* b = ResolveWriterHandle(iHandle, &index, &e);
  if (!b || !e) return;
  CloseHeldWriter(index, b, e);  // nothing for a handle this process does not hold
}
