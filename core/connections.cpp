#include "connections.h"

#include "peer_events.h"

#include <cstring>

#include "peer_liveness.h"
#include "process_state.h"
#include "shared_access.h"
#include "source_table.h"
#include "stream_wait.h"

namespace svx {

namespace {

// A call of another thread leaves within one wait step (it asks its record at every step); the
// bound only keeps a close from hanging on a thread that cannot run any more.
constexpr int32_t kLeaveMs = 10000;

void WaitUntilNoneInside(ConnectionRecord* r) {
  for (int32_t waited = 0; r->inside.load() > 0 && waited < kLeaveMs; ++waited) os::SleepMs(1);
}

}  // namespace

ConnectionUse::ConnectionUse(ConnectionRecord* r) : record_(r) {
  if (record_) record_->inside.fetch_add(1);  // before the look at held: a close sees one or the other
}
ConnectionUse::~ConnectionUse() {
  if (record_) record_->inside.fetch_sub(1);
}
bool ConnectionUse::held() const {
  return record_ && record_->held.load() != 0;
}

ConnectionRecord* ReaderRecord(int index, int slot) {
  if (index < 0 || index >= SVX_SOURCE_COUNT || slot < 0 || slot >= SVX_SLOT_COUNT) return nullptr;
  return &g_process.readerRecords[index][slot];
}

ConnectionRecord* WriterRecord(int index) {
  if (index < 0 || index >= SVX_SOURCE_COUNT) return nullptr;
  return &g_process.writerRecords[index];
}

bool ClaimSlot(SVX_ConnectionSlot& s) {
  int32_t free = 0;
  return CompareExchange(SlotClaim(s), free, g_process.instanceNumber);
}

bool CloseHeldSlot(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e, int slot, bool locked) {
  ConnectionRecord* r = ReaderRecord(index, slot);
  if (!r || !b) return false;
  SVX_ConnectionSlot& s = b->slots[slot];
  bool was_open = false;
  // The name for the event is taken while the slot is still ours: once the claim is given back,
  // another open may write its own name there.
  char name[sizeof(s.szReaderName)];
  {
    std::unique_lock<std::mutex> lock(g_process.slotLock, std::defer_lock);
    if (!locked) lock.lock();
    if (!r->held.exchange(0)) return false;
    was_open = (ClearBits(s.iSlotFlags, SVX_SLOT_IN_USE) & SVX_SLOT_IN_USE) != 0;
    MirrorSlot(e, slot, s);
    CopyText(name, s.szReaderName, sizeof(name) - 1);
  }
  // A read of another thread that waits on this slot looks again at once and gives up.
  WakeReaders(index, b);
  WaitUntilNoneInside(r);
  int32_t mine = g_process.instanceNumber;
  CompareExchange(SlotClaim(s), mine, 0);
  if (was_open) {
    AppendStreamEvent("closed", *e, name, sizeof(name) - 1);
    BumpChangeCount();
  }
  WakeWriter(index, b, slot);  // a writer that waited for this reader may go on
  return true;
}

bool ClaimWriter(int index, SVX_StreamBuffer* b) {
  const int32_t me = g_process.instanceNumber;
  ConnectionRecord* r = WriterRecord(index);
  int32_t& claim = WriterClaim(b);
  for (int32_t waited = 0;; ++waited) {
    int32_t holder = LoadAcquire(claim);
    if (holder == me && r && r->held.load()) return true;  // another open of this process's writer
    if (holder == 0 || (holder != me && !InstanceAlive(holder))) {
      if (CompareExchange(claim, holder, me)) return true;
      continue;
    }
    // A live holder that has published itself as the open writer is another writer. One that
    // has not (an open, or the close of a dead writer, under way in this process or another) is
    // done in a moment.
    bool published = holder != me && (LoadAcquire(b->iFlags) & SVX_WRITER_OPEN) &&
                     LoadAcquire(b->iWriterInstance) == holder;
    if (published || waited >= 200) return false;
    os::SleepMs(1);
  }
}

bool CloseHeldWriter(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e) {
  ConnectionRecord* r = WriterRecord(index);
  if (!r || !b || !r->held.exchange(0)) return false;
  WaitUntilNoneInside(r);
  int32_t mine = g_process.instanceNumber;
  if (LoadAcquire(WriterClaim(b)) != mine) return true;  // not ours any more: nothing to clear
  uint32_t was = ClearBits(b->iFlags, SVX_WRITER_OPEN);
  if (e) StoreRelease(e->iOutputFlags, was & ~SVX_WRITER_OPEN);
  if (e && (was & SVX_WRITER_OPEN)) AppendStreamEvent("Writer closed", *e);
  CompareExchange(WriterClaim(b), mine, 0);
  BumpChangeCount();
  return true;
}

void MirrorSlot(SVX_SourceEntry* e, int slot, SVX_ConnectionSlot& s) {
  if (!e || slot < 0 || slot >= SVX_SLOT_COUNT) return;
  SVX_ConnectionSlot& m = e->SlotMirror[slot];
  StoreRelease(m.iReadIndex, LoadAcquire(s.iReadIndex));
  StoreRelease(m.iSlotFlags, LoadAcquire(s.iSlotFlags));
  memcpy(m.szReaderName, s.szReaderName, sizeof(m.szReaderName));
  StoreRelease(m.iOwnerInstance, LoadAcquire(s.iOwnerInstance));
  StoreRelease(m.nReaderChannels, LoadAcquire(s.nReaderChannels));
  for (int k = 0; k < 2; ++k) StoreRelease(m.reserved[k], LoadAcquire(s.reserved[k]));
}

void ForgetConnections(int index) {
  if (index < 0 || index >= SVX_SOURCE_COUNT) return;
  ProcessState& p = g_process;
  p.writerRecords[index].held.store(0);
  for (ConnectionRecord& r : p.readerRecords[index]) r.held.store(0);
}

SVX_StreamBuffer* ResolveWriterHandle(int32_t handle, int* entryIndex, SVX_SourceEntry** entry) {
  if (entryIndex) *entryIndex = -1;
  if (entry) *entry = nullptr;
  uint32_t h = static_cast<uint32_t>(handle);
  uint32_t i = h / 256;
  if (h % 256 != static_cast<uint32_t>(kWriterHandleSlot) || i >= SVX_SOURCE_COUNT) return nullptr;
  SVX_SourceTable* t = g_process.table;
  SVX_StreamBuffer* view = g_process.bufferViews[i].load();
  if (!view || !t) return nullptr;
  if (entryIndex) *entryIndex = static_cast<int>(i);
  if (entry) *entry = &t->entries[i];
  return view;
}

}  // namespace svx
