// The writer side of a stream: open, parameters, free space, write, close.
#include <cmath>
#include <cstring>

#include "peer_liveness.h"
#include "shared_access.h"
#include "ring_position.h"
#include "source_table.h"
#include "stream_buffer.h"
#include "writer_api.h"

namespace svx {

int32_t WriterFreeSpace(int index, int* openReaders) {
  if (openReaders) *openReaders = 0;
  ProcessState& p = g_process;
  if (index < 0 || index >= SVX_SOURCE_COUNT || !p.table) return 0;
  SVX_StreamBuffer* b = p.bufferViews[index].load();
  if (!b) return 0;
  int32_t n = p.table->entries[index].nChannelsPerSamplePoint;
  int32_t L = UsedLength(n);
  if (L == 0) return 0;
  int32_t write = LoadAcquire(b->iWriteIndex);
  int32_t free = (L - 1) / n;
  for (const SVX_ConnectionSlot& s : b->slots) {
    if (!(s.iSlotFlags & SVX_SLOT_IN_USE)) continue;
    if (openReaders) ++*openReaders;
    int32_t room = (L - 1 - Distance(LoadAcquire(s.iReadIndex), write, L)) / n;
    if (room < free) free = room;
  }
  return free;
}

namespace {

// A NaN never wins, as in the point-by-point comparison.
inline float Larger(float a, float acc) {
  return a > acc ? a : acc;
}

// Largest magnitude per channel of `total` interleaved floats of n channels, n dividing 8. Lane
// k of the accumulators always holds channel k % n, so the compiler keeps them in registers
// instead of storing a channel's peak after every float; a maximum is the same in any order.
void BlockPeaks(const float* src, int64_t total, int32_t n, float peak[4]) {
  float x[8] = {}, y[8] = {};
  int64_t i = 0;
  for (; i + 16 <= total; i += 16) {
    for (int k = 0; k < 8; ++k) x[k] = Larger(std::fabs(src[i + k]), x[k]);
    for (int k = 0; k < 8; ++k) y[k] = Larger(std::fabs(src[i + 8 + k]), y[k]);
  }
  for (int k = 0; k < 8; ++k) peak[k % n] = Larger(Larger(y[k], x[k]), peak[k % n]);
  for (; i < total; ++i) peak[i % n] = Larger(std::fabs(src[i]), peak[i % n]);
}

// Copies count points of `copy` channels into the ring from pos on, keeping the largest
// magnitude per channel; returns the position after the block.
int32_t CopyIntoRing(float* ring, int32_t pos, int32_t n, int32_t L, const float* src,
                     int32_t stride, int32_t copy, int32_t count, float peak[4]) {
  if (copy == n && stride == n) {
    // The same bytes as point by point, in at most two block copies.
    int32_t done = 0;
    while (done < count) {
      int32_t fit = (L - pos) / n;
      int32_t k = count - done < fit ? count - done : fit;
      memcpy(ring + pos, src + static_cast<int64_t>(done) * n, sizeof(float) * k * n);
      done += k;
      pos += k * n;
      if (pos > L - n) pos = 0;
    }
    if (8 % n == 0) {
      BlockPeaks(src, static_cast<int64_t>(count) * n, n, peak);
      return pos;
    }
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
                int32_t end_index, int32_t count) {
  if (ci->dValueRange > 0) e->dValueRange = ci->dValueRange;
  int32_t k = SegmentOf(start);
  memcpy(&b->chunks[k], ci, sizeof(SVX_ChunkInfo));
  b->chunks[k].nChannelsPerPoint = b->nBufferChannels;
  b->iNewestChunk = k;
  int32_t end = end_index > 0 ? SegmentOf(end_index - 1) : 0;
  b->SegmentMap[k] = {start, k};
  if (count == 0 || end == k) return;  // the block covers no further segment
  for (int32_t s = (k + 1) % SVX_SEGMENT_COUNT; s != end && s != k; s = (s + 1) % SVX_SEGMENT_COUNT) {
    b->SegmentMap[s] = {start, k};
  }
}

}  // namespace

}  // namespace svx

using namespace svx;

extern "C" int32_t SVX_CALL SVX_OpenAudioOutput(const char* pszStreamID,
                                                const char* pszDescription, double dSampleRate,
                                                int32_t nChannelsPerSamplePoint) {
  if (nChannelsPerSamplePoint < 1 || nChannelsPerSamplePoint > 4) {
    return SVX_RESULT_FORMAT_NOT_SUPPORTED;
  }
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int i = -1;
  SVX_StreamBuffer* b = FindOrOpenStream(pszStreamID, true, &e, &i);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  // Two writers would overwrite each other's blocks; one whose process ended is taken over.
  int32_t other = LoadAcquire(b->iWriterInstance);
  if ((LoadAcquire(reinterpret_cast<const int32_t&>(b->iFlags)) & SVX_WRITER_OPEN) &&
      other != g_process.instanceNumber && InstanceAlive(other)) {
    return SVX_RESULT_ANOTHER_WRITER;
  }
  e->dSampleRate = dSampleRate;
  CopyText(e->StreamID, pszStreamID ? pszStreamID : "_unnamed_", SVX_STREAM_ID_MAX);
  CopyText(e->Description, pszDescription ? pszDescription : "", SVX_DESCRIPTION_MAX);
  if (nChannelsPerSamplePoint != e->nChannelsPerSamplePoint) {
    e->nChannelsPerSamplePoint = nChannelsPerSamplePoint;
    b->iFormatChanged = 1;
  }
  b->iWriterInstance = g_process.instanceNumber;
  b->iFlags |= SVX_WRITER_OPEN;
  e->iOutputFlags = b->iFlags;
  BumpChangeCount();
  return i * 256;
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
  int slot = 0;
  SVX_StreamBuffer* b = ResolveHandle(iHandle, nullptr, &slot, &e);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  if (!(b->iFlags & SVX_WRITER_OPEN)) return SVX_RESULT_OUTPUT_NOT_OPEN;
  int32_t L = UsedLength(e->nChannelsPerSamplePoint);
  if (L == 0) return 0;
  int32_t d = Distance(LoadAcquire(b->slots[slot].iReadIndex), LoadAcquire(b->iWriteIndex), L);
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
  SVX_StreamBuffer* b = ResolveHandle(iHandle, &index, nullptr, &e);
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  if (piWaited_ms) *piWaited_ms = 0;
  int32_t n = e->nChannelsPerSamplePoint;
  int32_t copy = iSourceStride < n ? iSourceStride : n;
  int32_t L = UsedLength(n);
  if (copy < 1 || copy > 4 || iSourceStride < 1 || L == 0 || nSamplePoints < 0 ||
      (nSamplePoints > 0 && !pfltSource)) {
    return SVX_RESULT_INVALID_PARAMETER;
  }
  float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t waited = 0;
  int readers = 0;
  int32_t free = WriterFreeSpace(index, &readers);
  while (free < nSamplePoints) {
    // Readers of processes that ended hold back no room; a view taken away ends the wait.
    if (!WaitMayGoOn(index, b, e, true)) return SVX_RESULT_INVALID_HANDLE;
    if ((free = WriterFreeSpace(index, &readers)) >= nSamplePoints) break;
    if (iTimeout_ms <= 0) return SVX_RESULT_CANNOT_WRITE_YET;
    os::SleepMs(50);
    iTimeout_ms -= 50;
    waited += 50;
    if (piWaited_ms) *piWaited_ms = waited;
    free = WriterFreeSpace(index, &readers);
  }
  int32_t left = free - nSamplePoints;
  int32_t start = SafePosition(LoadAcquire(b->iWriteIndex), n, L);
  int32_t end = CopyIntoRing(b->ring, start, n, L, pfltSource, iSourceStride, copy, nSamplePoints,
                             peak);
  // The block's record and map go before the position: a reader that sees the new position
  // must not find the record of the block a lap earlier.
  if (pInChunkInfo) StoreChunk(b, e, pInChunkInfo, start, end, nSamplePoints);
  StoreRelease(b->iWriteIndex, end);
  int64_t valid = static_cast<int64_t>(b->nValidPoints) + nSamplePoints;
  if (valid > b->nCapacity) valid = b->nCapacity;
  b->nValidPoints = static_cast<int32_t>(valid < 0 ? 0 : valid);
  for (int c = 0; c < 4; ++c) {
    e->fPeak[c] = e->dValueRange > 0 ? static_cast<float>(peak[c] / e->dValueRange) : peak[c];
  }
  int32_t capacity = b->nCapacity;
  int64_t fill = 0;
  if (capacity > 0) {
    fill = readers == 0 ? static_cast<int64_t>(b->nValidPoints) * 255 / capacity
                        : (static_cast<int64_t>(capacity) - left) * 255 / capacity;
  }
  // 0..255 even when the entry's channel count no longer matches the buffer's.
  e->iFillLevel = static_cast<int32_t>(fill < 0 ? 0 : fill > 255 ? 255 : fill);
  return left;
}

extern "C" void SVX_CALL SVX_CloseAudioOutput(int32_t iHandle) {
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  SVX_StreamBuffer* b = ResolveHandle(iHandle, nullptr, nullptr, &e);
  if (!b || !e) return;
  b->iFlags &= ~SVX_WRITER_OPEN;
  e->iOutputFlags = b->iFlags;
  BumpChangeCount();
}
