// The reader side of a stream: open a connection slot, read in order, close.
#include "reader_api.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "chunk_info.h"
#include "chunk_record.h"
#include "connections.h"
#include "peer_events.h"
#include "peer_liveness.h"
#include "ring_position.h"
#include "ring_read.h"
#include "shared_access.h"
#include "source_table.h"
#include "stream_buffer.h"
#include "stream_id.h"
#include "stream_wait.h"

namespace svx {

int FillReaderChunkInfo(const SVX_StreamBuffer* b, const SVX_SourceEntry* e, int32_t p,
                        SVX_ChunkInfo* ci) {
  if (!b || !ci || ci->iStructSize != static_cast<int32_t>(sizeof(SVX_ChunkInfo))) return 0;
  int32_t offset = 0;
  SVX_ChunkInfo stored;
  // Positions advance by the entry's channel count: the lookup goes round the same ring.
  const int32_t n = e ? LoadAcquire(e->nChannelsPerSamplePoint) : 0;
  if (CopyChunkForPosition(b, p, n, &stored, &offset) >= 0 &&
      stored.iStructSize == static_cast<int32_t>(sizeof(SVX_ChunkInfo))) {
    *ci = stored;
    if (offset != 0) {
      // The stored counter is another process's value: wrap at its limits instead of overflowing.
      ci->nTotalPoints = static_cast<int64_t>(static_cast<uint64_t>(ci->nTotalPoints) +
                                              static_cast<uint64_t>(static_cast<int64_t>(offset)));
      if (ci->dSampleRate > 0) {
        double dt = offset / ci->dSampleRate;
        ci->dRelativeTime += dt;
        SetUnixTime(ci, GetUnixTime(ci) + dt);
      }
    }
    return 1;
  }
  ci->iValidity = 0;
  ci->dValueRange = e ? LoadRelaxed(e->dValueRange) : 0.0;
  return 0;
}

void FillStreamState(SVX_StreamBuffer* b, SVX_SourceEntry* e, SVX_ChunkInfo* ci) {
  if (!b || !e || !ci || ci->iStructSize != static_cast<int32_t>(sizeof(SVX_ChunkInfo))) return;
  CloseDeadWriter(b, e);  // a writer whose process ended is no writer
  const bool open = (LoadAcquire(b->iFlags) & SVX_WRITER_OPEN) != 0;
  ci->nPointsInChunk = 0;
  ci->iValidity = open ? SVX_CHUNK_WRITER_OPEN | SVX_CHUNK_VALID_SAMPLE_RATE : 0;
  // While a writer has the stream open, the entry holds the rate it opened with.
  if (open) ci->dSampleRate = LoadRelaxed(e->dSampleRate);
  ci->dValueRange = LoadRelaxed(e->dValueRange);
}

namespace {

// True when slot s is open under `name`, by `holder`. Another process may hand the slot on while
// its name is read (a close, a dead reader's clean-up, a new open): the name is copied between two
// looks at the flags and the claim, and a copy across a change, a mix of two names that can spell
// ours, counts as no match.
bool SlotOpenUnder(SVX_ConnectionSlot& s, const char* name, int32_t* holder) {
  const uint32_t flags = LoadAcquire(s.iSlotFlags);
  if (!(flags & SVX_SLOT_IN_USE)) return false;
  const int32_t claim = LoadAcquire(SlotClaim(s));
  char copy[sizeof(s.szReaderName)];
  for (size_t k = 0; k < sizeof(copy); ++k) {
    copy[k] = std::atomic_ref<char>(s.szReaderName[k]).load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (LoadAcquire(s.iSlotFlags) != flags || LoadAcquire(SlotClaim(s)) != claim) return false;
  *holder = claim;
  return strncmp(copy, name, sizeof(copy)) == 0;
}

// Gives `name` a "[k]" suffix unless it is free; slots this process left open under the same
// name are taken back instead.
void MakeReaderNameUnique(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e, char* name,
                          size_t size) {
  for (int k = 2; k <= 9; ++k) {
    bool changed = false;
    for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
      SVX_ConnectionSlot& s = b->slots[j];
      int32_t holder = 0;
      if (!SlotOpenUnder(s, name, &holder)) continue;
      if (holder == g_process.instanceNumber && ReaderRecord(index, j)->held.load()) {
        CloseHeldSlot(index, b, e, j, true);
      } else {
        char* bracket = strrchr(name, '[');
        if (bracket) *bracket = 0;
        size_t len = strlen(name);
        snprintf(name + len, size - len, "[%d]", k);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

}  // namespace

}  // namespace svx

using namespace svx;

extern "C" int32_t SVX_CALL SVX_OpenAudioInput(const char* pszStreamID, const char* pszReaderName,
                                               double /*dIgnoredRate*/, double* pdSampleRate,
                                               int32_t nChannelsPerSamplePoint,
                                               int32_t /*iIgnored1*/, int32_t /*iIgnored2*/,
                                               SVX_ChunkInfo* pOutChunkInfo) {
  if (pdSampleRate) *pdSampleRate = 0.0;
  if (!StreamIdAcceptable(pszStreamID)) return SVX_RESULT_INVALID_PARAMETER;
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int i = -1;
  EntryClaim claim;  // until the slot is marked in use
  SVX_StreamBuffer* b = FindOrOpenStream(pszStreamID, true, &e, &i, &claim);
  // Room for 40 characters and a "[9]" suffix: the slot keeps at most 43.
  char name[sizeof(b->slots[0].szReaderName)];
  // Cut as IDs are, never inside a UTF-8 character: the name is shown as text everywhere.
  const size_t kept = StreamIdLength(pszReaderName);
  if (kept) memcpy(name, pszReaderName, kept);
  name[kept] = 0;
  if (!name[0])
    snprintf(name, sizeof(name), "NoName%d", static_cast<int>(g_process.instanceNumber));
  if (!b || !g_process.table || !e) return SVX_RESULT_INVALID_HANDLE;
  // This process's slots change only under its slot lock: a slot it sees in use under a name is
  // the one it takes back, and no thread's claim is half done while another looks.
  std::unique_lock<std::mutex> lock(g_process.slotLock);
  MakeReaderNameUnique(i, b, e, name, sizeof(name));
  int j = 0;
  while (j < SVX_SLOT_COUNT && !ClaimSlot(b->slots[j])) ++j;
  // None free: the slots of readers whose processes ended are.
  if (j == SVX_SLOT_COUNT && CloseDeadReaders(b, e) > 0) {
    j = 0;
    while (j < SVX_SLOT_COUNT && !ClaimSlot(b->slots[j])) ++j;
  }
  if (j == SVX_SLOT_COUNT) return SVX_RESULT_INVALID_HANDLE;
  // The slot is this process's now: everything else sees it once its in-use flag is set, last.
  SVX_ConnectionSlot& s = b->slots[j];
  // A reader of this slot that died while it waited may have left its wake-up bit set.
  std::atomic_ref<int32_t>(b->unused2).fetch_and(~static_cast<int32_t>(1u << j));
  CopyText(s.szReaderName, name, sizeof(s.szReaderName) - 1);
  s.nReaderChannels = nChannelsPerSamplePoint;
  StoreRelease(s.iOwnerInstance, g_process.instanceNumber);
  int32_t n = e->nChannelsPerSamplePoint;
  int32_t L = UsedLength(n);
  StoreRelease(s.iReadIndex, L ? SafePosition(LoadAcquire(b->iWriteIndex), n, L) : 0);
  ReaderRecord(i, j)->held.store(1);
  StoreRelease(s.iSlotFlags, SVX_SLOT_IN_USE);
  // A writer that did not see the slot yet may have gone on meanwhile: start where it is now.
  if (L) StoreRelease(s.iReadIndex, SafePosition(LoadAcquire(b->iWriteIndex), n, L));
  lock.unlock();
  if (pdSampleRate) *pdSampleRate = e->dSampleRate;
  if (pOutChunkInfo && pOutChunkInfo->iStructSize >= static_cast<int32_t>(sizeof(SVX_ChunkInfo))) {
    FillReaderChunkInfo(b, e, s.iReadIndex, pOutChunkInfo);
    pOutChunkInfo->nChannelsPerPoint = nChannelsPerSamplePoint;
  }
  MirrorSlot(e, j, s);
  AppendStreamEvent("opened", *e, s.szReaderName, sizeof(s.szReaderName) - 1);
  BumpChangeCount();
  return ReaderHandle(i, j);
}

extern "C" int32_t SVX_CALL SVX_ReadInputSamplePoints(int32_t iHandle, float* pfltDest,
                                                      int32_t nSamplePoints, int32_t iDestStride,
                                                      int32_t iTimeout_ms,
                                                      SVX_ChunkInfo* pOutChunkInfo,
                                                      int32_t* piWaited_ms) {
  CallGuard guard;
  int32_t waited = 0;
  SVX_SourceEntry* e = nullptr;
  int index = -1, slot = -1;
  SVX_StreamBuffer* b = ResolveHandle(iHandle, &index, &slot, &e);
  if (piWaited_ms) *piWaited_ms = 0;
  if (!b || !e) return SVX_RESULT_INVALID_HANDLE;
  ConnectionUse use(ReaderRecord(index, slot));
  if (!use.held()) return SVX_RESULT_INVALID_HANDLE;  // closed, taken back or not this process's
  SVX_ConnectionSlot& s = b->slots[slot];
  if (!(LoadAcquire(s.iSlotFlags) & SVX_SLOT_IN_USE)) return SVX_RESULT_INPUT_NOT_OPEN;
  RingCursor cursor;
  if (!BeginRingRead(*e, s, &cursor)) return SVX_RESULT_CANNOT_READ_YET;
  // More points than the ring can ever hold would never come: refused at once, not waited for.
  if (nSamplePoints < 0 || iDestStride < 1 || (nSamplePoints > 0 && !pfltDest) ||
      NeverFitsInRing(nSamplePoints, cursor.n)) {
    return SVX_RESULT_INVALID_PARAMETER;
  }
  // The channel count and the position are taken anew at every look, so that a writer that
  // re-opened the stream with another count while this read waited changes the stride too.
  int32_t write_seen = 0;
  bool gone = false, unusable = false, never = false;
  auto enough = [&] {
    if (gone) return true;
    if (!BeginRingRead(*e, s, &cursor)) return unusable = true;
    if (NeverFitsInRing(nSamplePoints, cursor.n)) return never = true;  // channels changed
    write_seen = LoadAcquire(b->iWriteIndex);
    return Distance(cursor.pos, write_seen, cursor.L) / cursor.n >= nSamplePoints;
  };
  auto wait_once = [&](int32_t ms) {
    // A view taken away or a close of another thread ends the wait; a writer whose process
    // ended shows as closed.
    if (!use.held() || !WaitMayGoOn(index, b, e, false)) {
      gone = true;
      return false;
    }
    return WaitForWriter(index, b, slot, write_seen, ms);
  };
  // Once the writer is known to wake this reader, a wait sleeps to its deadline: a writer that
  // ended wakes nobody, but the read's answer would be the same; the liveness look comes with
  // every call and every wake-up, and the library's unload wakes whoever waits.
  bool wakes = PeerWakes(index, slot, b);
  bool ready = WaitInSteps(enough, wait_once, iTimeout_ms, &waited, &wakes,
                           [] { return INT32_MAX / 1000; });
  NotePeerWakes(index, slot, b, wakes);
  if (piWaited_ms) *piWaited_ms = waited;
  if (gone) return SVX_RESULT_INVALID_HANDLE;
  if (unusable) return SVX_RESULT_CANNOT_READ_YET;
  if (never) return SVX_RESULT_INVALID_PARAMETER;
  if (!ready) {
    FillStreamState(b, e, pOutChunkInfo);
    return 0;
  }
  const int32_t n = cursor.n, L = cursor.L, start = cursor.pos;
  const int32_t copy = iDestStride < n ? iDestStride : n;
  int32_t pos = start;
  if (copy == n && iDestStride == n) {
    // The same bytes as point by point, in at most two block copies.
    int32_t done = 0;
    while (done < nSamplePoints) {
      int32_t fit = (L - pos) / n;
      int32_t k = nSamplePoints - done < fit ? nSamplePoints - done : fit;
      memcpy(pfltDest + static_cast<int64_t>(done) * n, b->ring + pos, sizeof(float) * k * n);
      done += k;
      pos += k * n;
      if (pos > L - n) pos = 0;
    }
  } else {
    for (int32_t i = 0; i < nSamplePoints; ++i) {
      float* dst = pfltDest + static_cast<int64_t>(i) * iDestStride;
      for (int32_t c = 0; c < copy; ++c) dst[c] = b->ring[pos + c];
      pos = Advance(pos, n, L);
    }
  }
  if (pOutChunkInfo && pOutChunkInfo->iStructSize >= static_cast<int32_t>(sizeof(SVX_ChunkInfo))) {
    FillReaderChunkInfo(b, e, start, pOutChunkInfo);
    pOutChunkInfo->nPointsInChunk = nSamplePoints;
    pOutChunkInfo->nChannelsPerPoint = iDestStride;
  }
  EndRingRead(s, pos);
  WakeWriter(index, b, slot);
  if (piWaited_ms) *piWaited_ms = waited;
  return nSamplePoints;
}

extern "C" void SVX_CALL SVX_CloseAudioInput(int32_t iHandle) {
  CallGuard guard;
  SVX_SourceEntry* e = nullptr;
  int index = -1, slot = -1;
  SVX_StreamBuffer* b = ResolveHandle(iHandle, &index, &slot, &e);
  if (!b || !e) return;
  CloseHeldSlot(index, b, e, slot);  // nothing for a handle this process does not hold
}
