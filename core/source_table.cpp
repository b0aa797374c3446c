#include "source_table.h"

#include <cstdio>
#include <cstring>

#include "connections.h"
#include "event_history.h"
#include "peer_liveness.h"
#include "shared_access.h"
#include "stream_buffer.h"
#include "stream_wait.h"

namespace svx {

ProcessState g_process;

// Made while the library loads, not in a function's own static: that would take the runtime's
// guard, whose condition variable holds two semaphores that no unload gives back.
static const SVX_SourceEntry g_defaultEntry = [] {
  SVX_SourceEntry e = {};
  CopyText(e.StreamID, "Test", SVX_STREAM_ID_MAX);
  CopyText(e.Description, "Default, used if no audio source is available", SVX_DESCRIPTION_MAX);
  e.dSampleRate = 48000.0;
  e.nChannelsPerSamplePoint = 2;
  return e;
}();

const SVX_SourceEntry& DefaultSourceEntry() {
  return g_defaultEntry;
}

namespace {

// How many numbers a process tries for its liveness mark.
constexpr int32_t kMarkTries = 64;

void ReportUnsaved(SVX_SourceTable* t, const char* what, const char* why) {
  char text[256];
  snprintf(text, sizeof(text), "%s%s", what, why);
  AppendEventTo(t, text);
}

// However long the creator's INI file takes, up to this; a creator that died ends the wait at
// once. Either way the table is not used: the load fails.
constexpr int32_t kFilledTableWaitMs = 60000;

// The creator takes the first number whose mark it can make (one made in advance by another
// program is skipped): any of the first numbers.
bool CreatorMarked(const ProcessState& p) {
  for (int32_t n = 1; n <= kMarkTries; ++n) {
    if (os::SharedMemoryMarked(&p.tableMemory, n)) return true;
  }
  return false;
}

bool WaitForFilledTable(const ProcessState& p, const SVX_SourceTable* t) {
  for (int32_t waited = 0; LoadAcquire(t->iLastInstance) == 0; waited += 5) {
    if (waited >= kFilledTableWaitMs) return false;
    // (The creator marks itself a moment after it created the table.)
    if (waited >= 1000 && waited % 100 == 0 && !CreatorMarked(p)) {
      return LoadAcquire(t->iLastInstance) != 0;
    }
    os::SleepMs(5);
  }
  return true;
}

}  // namespace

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
    p.instanceNumber = 1;
    // Marked before the INI file is read, so that processes waiting for the table can tell a
    // creator that reads a slow file from one that died.
    while (!os::SharedMemoryMark(&p.tableMemory, p.instanceNumber)) {
      if (p.instanceNumber == kMarkTries) {
        os::SharedMemoryClose(&p.tableMemory);
        return false;
      }
      ++p.instanceNumber;
    }
    t->iAttachCount = 1;
    t->iChangeCount = 0;
    t->iPlayerEventFlags = 0;
    memset(t->szStatusText, 0, 255);
    LoadSourcesFromIni(t);
    // Said now, while the panel can show it: the save at the end would find nobody to tell.
    char why[200];
    if (!os::ProfileWritable(kIniFileName, why, sizeof(why))) {
      ReportUnsaved(t, "Sources will not be saved: ", why);
    }
    // Set last: it tells joining processes that the table is filled. Only from 0: nobody else
    // hands out numbers before it is set.
    int32_t unset = 0;
    CompareExchange(t->iLastInstance, unset, p.instanceNumber);
  } else {
    // The process that created the table may still be filling it from the INI file. Until then
    // the entries are not to be used or counted in.
    if (!WaitForFilledTable(p, t)) {
      os::SharedMemoryClose(&p.tableMemory);
      return false;
    }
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
  // A number whose mark cannot be made (its name made in advance by another program) is no
  // proof of life for anyone: the next free number is taken instead. (The creator has marked
  // itself above.)
  for (int tries = 0; existed && !os::SharedMemoryMark(&p.tableMemory, p.instanceNumber); ++tries) {
    if (tries == kMarkTries) {
      AtomicAdd(t->iAttachCount, -1);
      os::SharedMemoryClose(&p.tableMemory);
      return false;
    }
    int32_t last = LoadAcquire(t->iLastInstance), next;
    do {
      next = static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
    } while (!CompareExchange(t->iLastInstance, last, next));
    p.instanceNumber = next;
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
namespace {

// A call that has just counted itself out still runs its last instructions in the library's
// code: an unload gives it this long to leave before the code goes away.
constexpr int32_t kLeaveAfterCallMs = 20;

// Waits, at most max_ms, until no call of another thread is inside the library.
bool WaitForCallsToLeave(int32_t max_ms) {
  bool waited_for_one = false;
  for (int32_t waited = 0; g_process.callsInFlight.load() > 0; waited += 5) {
    if (waited >= max_ms) return false;
    waited_for_one = true;
    os::SleepMs(5);
  }
  if (waited_for_one) os::SleepMs(kLeaveAfterCallMs);
  return true;
}

}  // namespace

static void WaitForMessageBox() {
  if (!g_process.messageBoxActive.load()) return;
  os::Beep();
  for (int waited = 0; g_process.messageBoxActive.load() && waited < 60000; waited += 200) {
    os::SleepMs(200);
  }
  // The box's thread still returns through the library (its call counts as one in flight).
  if (WaitForCallsToLeave(2000)) os::SleepMs(kLeaveAfterCallMs);
}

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
  // Waiting reads and writes of other threads sleep until they are woken or their time runs out.
  if (!processEnding) {
    for (int i = 0; i < SVX_SOURCE_COUNT; ++i) WakeAllWaiters(i, views[i]);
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
      char why[200] = "";
      if (!SaveSourcesToIni(t, p.modulePath, why, sizeof(why))) {
        ReportUnsaved(t, "Sources not saved: ", why);
      }
    }
  }
  // The objects are let go of either way (the last one out removes them); the views only when
  // no other thread can be inside a call with them, else the system removes them at exit.
  auto let_go = [quiet](os::SharedMemory* shm) {
    if (!quiet) shm->view = nullptr;
    os::SharedMemoryClose(shm);
  };
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    let_go(&p.bufferMemory[i]);
    CloseWakeups(i);  // their handles would outlive the library otherwise
  }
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

namespace {

// The claim word: the instance number of the process that chooses or names an entry, 0 when
// none. It lives in the first entry's unused word at 140 (table offset 148): the table has no
// word of its own left.
int32_t& EntryChoiceWord(SVX_SourceTable* t) {
  return t->entries[0].unused1;
}

}  // namespace

bool ClaimEntryChoice(int32_t timeout_ms) {
  SVX_SourceTable* t = g_process.table;
  if (!t) return false;
  const int32_t mine = g_process.instanceNumber;
  int32_t& word = EntryChoiceWord(t);
  for (int32_t waited = 0;; ++waited) {
    int32_t owner = 0;
    if (CompareExchange(word, owner, mine)) return true;
    // A holder that ended (or nonsense another process left) never lets go: taken over. Another
    // thread of this process is a live holder like any other.
    if (owner != mine && !InstanceAlive(owner) && CompareExchange(word, owner, mine)) return true;
    if (waited >= timeout_ms) return false;
    os::SleepMs(1);
  }
}

void ReleaseEntryChoice() {
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  int32_t mine = g_process.instanceNumber;
  CompareExchange(EntryChoiceWord(t), mine, 0);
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
