#include "stream_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connections.h"
#include "event_history.h"
#include "peer_liveness.h"
#include "ring_position.h"
#include "shared_access.h"
#include "source_table.h"
#include "stream_id.h"
#include "stream_wait.h"

namespace svx {

namespace {

// A process holds the entry claim only while it opens: one that holds it longer is stuck.
constexpr int32_t kEntryClaimTimeoutMs = 30000;

bool SameStreamID(const SVX_SourceEntry& e, const char* name) {
  return strncmp(e.StreamID, name, sizeof(e.StreamID)) == 0;
}

void SetOutputs(SVX_SourceEntry* e, int i, SVX_SourceEntry** entry, int* index) {
  if (entry) *entry = e;
  if (index) *index = i;
}

// Moves this process's view of an entry aside; it is unmapped once no other call can be using
// it. False when too many are waiting for that.
bool RetireView(int i) {
  ProcessState& p = g_process;
  if (p.callsInFlight.load() <= 1) {  // only the open that retires: nobody holds an old view
    for (int k = 0; k < p.retiredCount; ++k) os::SharedMemoryClose(&p.retired[k]);
    p.retiredCount = 0;
  }
  if (p.bufferMemory[i].handle == -1 && !p.bufferMemory[i].view) return true;
  if (p.retiredCount == kRetiredViews) return false;
  // Handles of the old view name nothing any more.
  ForgetConnections(i);
  p.retired[p.retiredCount++] = p.bufferMemory[i];
  p.bufferMemory[i] = os::SharedMemory();
  // The wake-ups are named after the object: the entry's next one gets its own. A waiter of the
  // old one is woken and sees its view change.
  WakeAllWaiters(i, static_cast<SVX_StreamBuffer*>(p.retired[p.retiredCount - 1].view));
  CloseWakeups(i);
  return true;
}

// "Couldn't create 'name'", and why when the system said so.
void AppendFailure(const char* what, const char* object_name, const char* why) {
  // Cut to the event's length.
  std::string text = std::string(what) + " '" + object_name + "'";
  if (why && why[0]) text += std::string(": ") + why;
  AppendEvent(text.c_str());
}

}  // namespace

void BufferObjectName(const char* name, int index, char* out, size_t size) {
  if (name && name[0]) {
    snprintf(out, size, "SonvexaBuffer_%s", name);
  } else {
    snprintf(out, size, "SonvexaBuffer_NoName%d", index);
  }
}

bool EntryInUse(int index) {
  ProcessState& p = g_process;
  SVX_SourceTable* t = p.table;
  if (!t || index < 0 || index >= SVX_SOURCE_COUNT) return false;
  SVX_SourceEntry& e = t->entries[index];
  if (SVX_StreamBuffer* view = p.bufferViews[index].load()) {
    CloseDeadWriter(view, &e);
    return StreamInUse(view);
  }
  // A stream this process has not mapped: a look at its object, if anyone has one. Only an
  // open: creating it here would make a process that creates the stream this moment take it for
  // another's and wait for a header nobody fills.
  char id[SVX_STREAM_ID_MAX + 1], object_name[64];
  CopyText(id, e.StreamID, SVX_STREAM_ID_MAX);
  BufferObjectName(id, index, object_name, sizeof(object_name));
  os::SharedMemory shm;
  if (!os::SharedMemoryOpen(object_name, sizeof(SVX_StreamBuffer), &shm)) {
    // Another user's object, say: not ours to take over either.
    return shm.error[0] != 0;
  }
  bool in_use = true;  // mapped by a live process that may still be setting up its header
  if (os::SharedMemoryMap(&shm)) {
    SVX_StreamBuffer* b = static_cast<SVX_StreamBuffer*>(shm.view);
    if (LoadAcquire(b->nBufferChannels) != 0) {
      CloseDeadWriter(b, &e);
      in_use = StreamInUse(b);
    }
  }
  os::SharedMemoryClose(&shm);
  return in_use;
}

void EntryClaim::Release() {
  if (held) ReleaseEntryChoice();
  held = false;
}

SVX_StreamBuffer* FindOrOpenStream(const char* name_in, bool create, SVX_SourceEntry** entry,
                                   int* index, EntryClaim* claim_out) {
  SetOutputs(nullptr, -1, entry, index);
  ProcessState& p = g_process;
  SVX_SourceTable* t = p.table;
  if (!t || !StreamIdAcceptable(name_in)) return nullptr;
  // Entries keep at most 40 bytes; a longer ID must find the same entry every time.
  char name_buf[SVX_STREAM_ID_MAX + 1];
  const char* name = nullptr;
  if (name_in) {
    CutStreamID(name_buf, name_in);
    name = name_buf;
  }
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    SVX_StreamBuffer* view = p.bufferViews[i].load();
    if (!view) continue;
    SetOutputs(&t->entries[i], i, entry, index);
    if (!name || SameStreamID(t->entries[i], name)) return view;
  }
  SetOutputs(nullptr, -1, entry, index);
  if (!create) return nullptr;

  std::lock_guard<std::mutex> lock(p.openLock);
  if (p.unloading.load()) return nullptr;
  // Another thread of this process may have opened it meanwhile.
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    SVX_StreamBuffer* view = p.bufferViews[i].load();
    if (view && (!name || SameStreamID(t->entries[i], name))) {
      SetOutputs(&t->entries[i], i, entry, index);
      return view;
    }
  }

  // Choosing and naming an entry is one step among all processes: held until the caller's open
  // has marked the entry in use, or until this function returns.
  EntryClaim own_claim;
  EntryClaim& claim = claim_out ? *claim_out : own_claim;
  claim.Release();
  if (!ClaimEntryChoice(kEntryClaimTimeoutMs)) {
    AppendEventf("Couldn't claim a source entry for '%s'", name ? name : "(any)");
    return nullptr;
  }
  claim.held = true;
  int i = -1;
  if (name) {
    i = FindEntryByStreamID(name);
    if (i < 0) i = ChooseEntryForStream(name);
  } else {
    for (int k = 0; k < SVX_SOURCE_COUNT && i < 0; ++k) {
      if (t->entries[k].iOutputFlags & SVX_WRITER_OPEN) i = k;
    }
    if (i < 0) return nullptr;
    CopyText(name_buf, t->entries[i].StreamID, SVX_STREAM_ID_MAX);
    name = name_buf;
  }
  if (i < 0 || i >= SVX_SOURCE_COUNT) return nullptr;
  SVX_SourceEntry& e = t->entries[i];

  char object_name[64];
  BufferObjectName(name, i, object_name, sizeof(object_name));
  // The new object first: when it cannot be had, this process's stream in the entry (if any)
  // stays as it was.
  bool existed = false;
  os::SharedMemory shm;
  if (!os::SharedMemoryCreate(object_name, sizeof(SVX_StreamBuffer), &shm, &existed)) {
    AppendFailure("Couldn't create", object_name, shm.error);
    return nullptr;
  }
  if (!os::SharedMemoryMap(&shm)) {
    AppendFailure("Couldn't map", object_name, shm.error);
    os::SharedMemoryClose(&shm);
    return nullptr;
  }
  // The entry was taken over for another name: the old view goes out of use, but stays mapped
  // while another thread may still be inside a call with it.
  SVX_StreamBuffer* old = p.bufferViews[i].exchange(nullptr);
  if (!RetireView(i)) {
    p.bufferViews[i].store(old);
    os::SharedMemoryClose(&shm);
    return nullptr;
  }
  p.bufferMemory[i] = shm;
  SVX_StreamBuffer* b = static_cast<SVX_StreamBuffer*>(shm.view);
  CopyText(e.StreamID, name, SVX_STREAM_ID_MAX);
  t->iDayLastUsed[i] = TodayDayNumber();
  if (!existed) {
    memset(b->slots, 0, sizeof(b->slots));
    b->iFlags = 0;
    e.iOutputFlags = 0;
    b->iErrorCode = 0;
    b->iFormatChanged = 1;
    b->iWriteIndex = 0;
    b->nValidPoints = 0;
    int32_t n = e.nChannelsPerSamplePoint;
    int32_t channels = UsedLength(n) > 0 ? n : 2;
    b->nCapacity = SVX_RING_FLOATS / channels;
    b->iNewestChunk = -1;
    // Set last: processes that open the buffer meanwhile wait for it (below).
    StoreRelease(b->nBufferChannels, channels);
    AppendEventf("Created '%s'", object_name);
  } else {
    // The process that created the buffer a moment ago may still be setting up its header;
    // a reader or writer opened before that would be wiped out by it.
    WaitUntilSet(b->nBufferChannels, 2000);
    AppendEventf("Re-opened '%s'", object_name);
  }
  p.bufferViews[i].store(b);
  SetOutputs(&e, i, entry, index);
  return b;
}

SVX_StreamBuffer* ResolveHandle(int32_t handle, int* entryIndex, int* slotIndex,
                                SVX_SourceEntry** entry) {
  if (entryIndex) *entryIndex = -1;
  if (slotIndex) *slotIndex = -1;
  if (entry) *entry = nullptr;
  uint32_t h = static_cast<uint32_t>(handle);
  uint32_t i = h / 256, j = h % 256;
  if (i >= SVX_SOURCE_COUNT || j >= SVX_SLOT_COUNT) return nullptr;
  if (entry && g_process.table) *entry = &g_process.table->entries[i];
  SVX_StreamBuffer* view = g_process.bufferViews[i].load();
  if (!view || !g_process.table) return nullptr;
  if (entryIndex) *entryIndex = static_cast<int>(i);
  if (slotIndex) *slotIndex = static_cast<int>(j);
  if (entry) *entry = &g_process.table->entries[i];
  return view;
}

void ReleaseStream(int index) {
  if (index < 0 || index >= SVX_SOURCE_COUNT) return;
  ProcessState& p = g_process;
  CallGuard guard;  // counted as the opens are, for RetireView
  std::lock_guard<std::mutex> lock(p.openLock);
  p.bufferViews[index].store(nullptr);
  // Other threads of this process may still be inside a call with the view: it is retired, and
  // unmapped once none can be. Failing that it stays where it is, mapped.
  RetireView(index);
}

int RemoveStaleStreams() {
  // Buffers that every user left without closing (killed): nobody else would ever remove them.
  auto found = [](const char* name, void*) {
    AppendEventf("Removed '%s': every process that had it open has ended", name);
  };
  return os::SharedMemoryRemoveStale("SonvexaBuffer_", found, nullptr);
}

}  // namespace svx
