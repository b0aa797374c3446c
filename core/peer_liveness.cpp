#include "peer_liveness.h"

#include <atomic>

#include "connections.h"
#include "event_history.h"
#include "peer_events.h"
#include "shared_access.h"
#include "source_table.h"
#include "stream_wait.h"
#include "thread.h"

namespace svx {

namespace {
// Instance numbers only grow while the table lives; the oldest ones asked about at a detach.
constexpr int32_t kInstancesAsked = 4096;
// How often a waiting call asks after its peers.
constexpr uint32_t kPeerLookMs = 100;
}  // namespace

CallGuard::CallGuard() {
  g_process.callsInFlight.fetch_add(1);
}
CallGuard::~CallGuard() {
  g_process.callsInFlight.fetch_sub(1);
}

bool InstanceAlive(int32_t instance) {
  const ProcessState& p = g_process;
  if (instance == p.instanceNumber || !p.tableMemory.view) return true;
  return os::SharedMemoryMarked(&p.tableMemory, instance);
}

namespace {

// Wakes the writer of the entry (if it waits) when b is this process's view of it: the wake-ups
// are named after this process's mapping.
void WakeWriterOfEntry(SVX_StreamBuffer* b, const SVX_SourceEntry* e, int slot) {
  const SVX_SourceTable* t = g_process.table;
  if (!t || e < t->entries || e >= t->entries + SVX_SOURCE_COUNT) return;
  int index = static_cast<int>(e - t->entries);
  if (g_process.bufferViews[index].load() == b) WakeWriter(index, b, slot);
}

}  // namespace

int32_t MsUntilPeerLook(int index) {
  if (index < 0 || index >= SVX_SOURCE_COUNT) return 0;
  uint32_t last = g_process.peerLookMs[index].load();
  uint32_t since = os::MillisecondClock() - last;
  return last == 0 || since >= kPeerLookMs ? 0 : static_cast<int32_t>(kPeerLookMs - since);
}

int CloseDeadReaders(SVX_StreamBuffer* b, SVX_SourceEntry* e) {
  if (!b || !e) return 0;
  const int32_t me = g_process.instanceNumber;
  int closed = 0;
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    SVX_ConnectionSlot& s = b->slots[j];
    int32_t holder = LoadAcquire(SlotClaim(s));
    bool in_use = (LoadAcquire(s.iSlotFlags) & SVX_SLOT_IN_USE) != 0;
    // A claim of a process that ended, or a slot marked in use that nobody claims (only another
    // process's stray write leaves that: a claim always comes first and goes last).
    if (holder != 0 ? InstanceAlive(holder) : !in_use) continue;
    // Taking the claim from the number judged dead is the one step that decides: a live reader
    // that claimed the slot meanwhile has another number there, and the swap fails.
    if (!CompareExchange(SlotClaim(s), holder, me)) continue;
    bool was_open = (ClearBits(s.iSlotFlags, SVX_SLOT_IN_USE) & SVX_SLOT_IN_USE) != 0;
    MirrorSlot(e, j, s);
    if (was_open) {
      char name[sizeof(s.szReaderName)];
      CopyText(name, s.szReaderName, sizeof(name) - 1);
      AppendEventf("Reader '%s' of a process that ended: connection closed", name);
      BumpChangeCount();
      ++closed;
    }
    int32_t mine = me;
    CompareExchange(SlotClaim(s), mine, 0);
    // A writer that waits for this reader may go on now, in whichever process it runs.
    if (was_open) WakeWriterOfEntry(b, e, j);
  }
  return closed;
}

bool CloseDeadWriter(SVX_StreamBuffer* b, SVX_SourceEntry* e) {
  if (!b || !e) return false;
  const int32_t me = g_process.instanceNumber;
  int32_t holder = LoadAcquire(WriterClaim(b));
  bool open = (LoadAcquire(b->iFlags) & SVX_WRITER_OPEN) != 0;
  // As for the readers: the claim of a process that ended, or an open flag nobody claims.
  if (holder != 0 ? InstanceAlive(holder) : !open) return false;
  if (!CompareExchange(WriterClaim(b), holder, me)) return false;  // a writer just took it
  uint32_t f = ClearBits(b->iFlags, SVX_WRITER_OPEN);
  StoreRelease(e->iOutputFlags, f & ~SVX_WRITER_OPEN);
  int32_t mine = me;
  CompareExchange(WriterClaim(b), mine, 0);
  if (!(f & SVX_WRITER_OPEN)) return false;
  AppendStreamEvent("Writer of a process that ended: closed on", *e);
  BumpChangeCount();
  return true;
}

bool StreamInUse(const SVX_StreamBuffer* b) {
  if (!b) return false;
  auto* w = const_cast<SVX_StreamBuffer*>(b);
  int32_t writer = LoadAcquire(WriterClaim(w));
  if (writer != 0 && InstanceAlive(writer)) return true;
  for (SVX_ConnectionSlot& s : w->slots) {
    int32_t holder = LoadAcquire(SlotClaim(s));
    if (holder != 0 && InstanceAlive(holder)) return true;
  }
  return false;
}

bool OtherProcessesAlive() {
  const ProcessState& p = g_process;
  const SVX_SourceTable* t = static_cast<const SVX_SourceTable*>(p.tableMemory.view);
  if (!t) return false;
  int32_t last = LoadAcquire(t->iLastInstance);
  int32_t first = last > kInstancesAsked ? last - kInstancesAsked + 1 : 1;
  return os::SharedMemoryOthersMarked(&p.tableMemory, first, last);
}

bool WaitMayGoOn(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e, bool writer) {
  ProcessState& p = g_process;
  if (index < 0 || index >= SVX_SOURCE_COUNT || p.unloading.load()) return false;
  if (p.bufferViews[index].load() != b) return false;
  uint32_t now = os::MillisecondClock();
  uint32_t last = p.peerLookMs[index].load();
  if (last != 0 && now - last < kPeerLookMs) return true;
  if (!p.peerLookMs[index].compare_exchange_strong(last, now ? now : 1)) return true;
  if (writer) {
    CloseDeadReaders(b, e);
  } else {
    CloseDeadWriter(b, e);
  }
  return true;
}

}  // namespace svx
