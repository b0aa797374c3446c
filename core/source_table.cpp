#include "source_table.h"

#include <cstring>

#include "connections.h"
#include "event_history.h"
#include "peer_liveness.h"
#include "shared_access.h"
#include "stream_buffer.h"

namespace svx {

ProcessState g_process;

const SVX_SourceEntry& DefaultSourceEntry() {
  static const SVX_SourceEntry entry = [] {
    SVX_SourceEntry e = {};
    CopyText(e.StreamID, "Test", SVX_STREAM_ID_MAX);
    CopyText(e.Description, "Default, used if no audio source is available", SVX_DESCRIPTION_MAX);
    e.dSampleRate = 48000.0;
    e.nChannelsPerSamplePoint = 2;
    return e;
  }();
  return entry;
}

bool LibraryAttach() {
  ProcessState& p = g_process;
  os::GetModulePath(p.modulePath, sizeof(p.modulePath));
  bool existed = false;
  if (!os::SharedMemoryCreate(kSourceTableName, sizeof(SVX_SourceTable), &p.tableMemory,
                              &existed)) {
    return false;
  }
  if (!os::SharedMemoryMap(&p.tableMemory)) {
    os::SharedMemoryClose(&p.tableMemory);
    return false;
  }
  SVX_SourceTable* t = static_cast<SVX_SourceTable*>(p.tableMemory.view);
  if (!existed) {
    t->iAttachCount = 1;
    t->iChangeCount = 0;
    t->iPlayerEventFlags = 0;
    memset(t->szStatusText, 0, 255);
    LoadSourcesFromIni(t);
    p.instanceNumber = 1;
    // Set last: it tells joining processes that the table is filled.
    StoreRelease(t->iLastInstance, p.instanceNumber);
  } else {
    // The process that created the table may still be filling it from the INI file. Until then
    // the entries are not to be used or counted in.
    WaitUntilSet(t->iLastInstance, 2000);
    int32_t count = AtomicAdd(t->iAttachCount, 1);
    AtomicAdd(t->iChangeCount, 1);
    // The attach count alone can repeat a number that a live process still holds (A and B
    // attach, A leaves, C would get B's 2), so never hand out one at or below the last one;
    // processes attaching at the same moment each claim a number of their own.
    int32_t last = LoadAcquire(t->iLastInstance);
    int32_t mine;
    do {
      int32_t next = static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
      mine = count > last ? count : next;
    } while (!CompareExchange(t->iLastInstance, last, mine));
    p.instanceNumber = mine;
  }
  // The mark that tells the other processes this one still runs; without it they would take it
  // for dead and close its streams.
  if (!os::SharedMemoryMark(&p.tableMemory, p.instanceNumber)) {
    AtomicAdd(t->iAttachCount, -1);
    os::SharedMemoryClose(&p.tableMemory);
    return false;
  }
  p.attachedProcess = os::ProcessId();
  p.unloading = false;
  p.callsInFlight = 0;
  p.panelSettings.x1 = os::ProfileGetInt(kPanelSection, "x1", 10, kIniFileName);
  p.panelSettings.y1 = os::ProfileGetInt(kPanelSection, "y1", 10, kIniFileName);
  p.panelSettings.displayMode = os::ProfileGetInt(kPanelSection, "DisplayMode", 0, kIniFileName);
  p.messageBoxActive = 0;
  p.table = t;
  return true;
}

// A message box of another thread holds up the last detach; a process that is ending may have
// lost that thread, so the wait is bounded.
static void WaitForMessageBox() {
  if (!g_process.messageBoxActive.load()) return;
  os::Beep();
  for (int waited = 0; g_process.messageBoxActive.load() && waited < 60000; waited += 200) {
    os::SleepMs(200);
  }
}

namespace {

// Waits, at most max_ms, until no call of another thread is inside the library.
bool WaitForCallsToLeave(int32_t max_ms) {
  for (int32_t waited = 0; g_process.callsInFlight.load() > 0; waited += 5) {
    if (waited >= max_ms) return false;
    os::SleepMs(5);
  }
  return true;
}

}  // namespace

void LibraryDetach(bool processEnding) {
  ProcessState& p = g_process;
  // A forked child inherited the parent's table, views and instance: they are not its to close.
  if (p.attachedProcess != os::ProcessId()) return;
  // Threads that run on (the process exits while they are inside a call) must find no stream
  // any more and must not lose memory they are using: take the views away first, let waiting
  // calls give up, and unmap only once none is inside. When the process is ending, the other
  // threads are gone already and the system removes the views.
  SVX_StreamBuffer* views[SVX_SOURCE_COUNT] = {};
  SVX_SourceTable* t = p.table;
  {
    std::unique_lock<std::mutex> lock(p.openLock, std::defer_lock);
    if (!processEnding) lock.lock();
    p.unloading = true;
    for (int i = 0; i < SVX_SOURCE_COUNT; ++i) views[i] = p.bufferViews[i].exchange(nullptr);
    p.table = nullptr;
  }
  bool quiet = !processEnding && WaitForCallsToLeave(2000);
  if (t) {
    for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
      SVX_StreamBuffer* b = views[i];
      if (!b) continue;
      SVX_SourceEntry& e = t->entries[i];
      // What this process claims is closed as its callers' closes would have, claims last.
      const int32_t me = p.instanceNumber;
      if (LoadAcquire(WriterClaim(b)) == me) {
        uint32_t f = ClearBits(b->iFlags, SVX_WRITER_OPEN);
        StoreRelease(e.iOutputFlags, f & ~SVX_WRITER_OPEN);
        int32_t mine = me;
        CompareExchange(WriterClaim(b), mine, 0);
        if (f & SVX_WRITER_OPEN) AtomicAdd(t->iChangeCount, 1);
      }
      for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
        SVX_ConnectionSlot& s = b->slots[j];
        if (LoadAcquire(SlotClaim(s)) != me) continue;
        bool was_open = (ClearBits(s.iSlotFlags, SVX_SLOT_IN_USE) & SVX_SLOT_IN_USE) != 0;
        MirrorSlot(&e, j, s);
        int32_t mine = me;
        CompareExchange(SlotClaim(s), mine, 0);
        if (was_open) AtomicAdd(t->iChangeCount, 1);
      }
      ForgetConnections(i);
    }
    // Killed processes never count themselves out: the last one still running saves the table.
    // Giving up the mark first means that of two processes leaving together at least one sees
    // the other gone.
    bool last = AtomicAdd(t->iAttachCount, -1) <= 0;
    os::SharedMemoryUnmark(&p.tableMemory);
    if (last || !OtherProcessesAlive()) {
      WaitForMessageBox();
      SaveSourcesToIni(t, p.modulePath);
    }
  }
  // The objects are let go of either way (the last one out removes them); the views only when
  // no other thread can be inside a call with them, else the system removes them at exit.
  auto let_go = [quiet](os::SharedMemory* shm) {
    if (!quiet) shm->view = nullptr;
    os::SharedMemoryClose(shm);
  };
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) let_go(&p.bufferMemory[i]);
  for (int k = 0; k < p.retiredCount; ++k) let_go(&p.retired[k]);
  p.retiredCount = 0;
  let_go(&p.tableMemory);
}

void BumpChangeCount() {
  if (g_process.table) AtomicAdd(g_process.table->iChangeCount, 1);
}

int FindEntryByStreamID(const char* name, SVX_SourceEntry** entry) {
  if (entry) *entry = nullptr;
  SVX_SourceTable* t = g_process.table;
  if (!t) return -1;
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    const char* id = t->entries[i].StreamID;
    bool match = name ? strncmp(id, name, sizeof(t->entries[i].StreamID)) == 0 &&
                            strlen(name) < sizeof(t->entries[i].StreamID)
                      : id[0] == 0;
    if (match) {
      if (entry) *entry = &t->entries[i];
      return i;
    }
  }
  return -1;
}

int ChooseEntryForStream(const char* /*name*/) {
  SVX_SourceTable* t = g_process.table;
  if (!t) return -1;
  // Only an entry that no live process uses: taking over one that is open would change its
  // channel count under its writer and readers.
  int best = -1;
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    if (EntryInUse(i)) continue;
    if (t->iDayLastUsed[i] <= 0) return i;
    if (best < 0 || t->iDayLastUsed[i] < t->iDayLastUsed[best]) best = i;
  }
  return best;
}

int32_t DateToDayNumber(int year, int month, int day) {
  int y = year, m = month + 1;
  if (month <= 2) {
    y = year - 1;
    m = month + 13;
  }
  int b = y / 400 - y / 100 + y / 4;
  // m * 30.6 truncated, in integers so that no rounding of 30.6 can creep in.
  return m * 306 / 10 + 365 * y + b + day - 719591;
}

int32_t TodayDayNumber() {
  SVX_SystemTime now;
  os::GetUtcTime(&now);
  return DateToDayNumber(now.wYear, now.wMonth, now.wDay);
}

}  // namespace svx
