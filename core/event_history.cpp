#include "event_history.h"

#include <cstdio>
#include <thread>

#include "peer_liveness.h"
#include "shared_access.h"
#include "source_table.h"
#include "thread.h"

namespace svx {

namespace {

// Appends write their records one at a time, machine-wide: an append held up (its thread
// preempted) while 64 others go round the ring would otherwise write the same record as the one
// that laps it, and the text would be a mix of the two. The word holds the instance number of the
// appending process, 0 when none; it is the second entry's unused word at 140 (table offset
// 1516), the table having no word of its own left.
int32_t& EventLockWord(SVX_SourceTable* t) {
  return t->entries[1].unused1;
}

// An append takes a few microseconds: a holder that keeps the word longer has ended (taken
// over) or is stuck, and then the append goes on without it, as it did before there was one.
constexpr uint32_t kEventLockMs = 50;

bool LockEvents(SVX_SourceTable* t, int32_t mine) {
  int32_t& word = EventLockWord(t);
  const uint32_t start = os::MillisecondClock();
  for (int tries = 0;; ++tries) {
    int32_t owner = 0;
    if (CompareExchange(word, owner, mine)) return true;
    const uint32_t waited = os::MillisecondClock() - start;
    // Another thread of this process counts as a live holder (InstanceAlive of our own number).
    if (waited >= 2 && !InstanceAlive(owner) && CompareExchange(word, owner, mine)) {
      return true;
    }
    if (waited >= kEventLockMs) return false;
    if (tries < 100) {
      std::this_thread::yield();
    } else {
      os::SleepMs(1);
    }
  }
}

void UnlockEvents(SVX_SourceTable* t, int32_t mine) {
  CompareExchange(EventLockWord(t), mine, 0);
}

}  // namespace

void AppendEvent(const char* text) { AppendEventTo(g_process.table, text); }

void AppendEventTo(SVX_SourceTable* t, const char* text) {
  if (!t) return;
  const int32_t mine = g_process.instanceNumber;
  const bool locked = mine != 0 && LockEvents(t, mine);
  // The record is claimed by moving the head on in one step: an append that went on without the
  // lock still takes a record of its own.
  int32_t head = LoadAcquire(t->iEventHead);
  int32_t i;
  do {
    i = head >= 0 && head < SVX_EVENT_COUNT ? head : 0;
  } while (!CompareExchange(t->iEventHead, head, (i + 1) % SVX_EVENT_COUNT));
  SVX_EventEntry& e = t->events[i];
  // Year 0 while the record is written: readers skip it (ReadEventRecord).
  std::atomic_ref<uint16_t>(e.time.wYear).store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  CopyText(e.szText, text, sizeof(e.szText) - 1);
  e.szText[sizeof(e.szText) - 1] = 0;
  SVX_SystemTime now;
  os::GetUtcTime(&now);
  const uint16_t year = now.wYear ? now.wYear : 1;
  e.time.wMonth = now.wMonth;
  e.time.wDayOfWeek = now.wDayOfWeek;
  e.time.wDay = now.wDay;
  e.time.wHour = now.wHour;
  e.time.wMinute = now.wMinute;
  e.time.wSecond = now.wSecond;
  e.time.wMilliseconds = now.wMilliseconds;
  std::atomic_ref<uint16_t>(e.time.wYear).store(year, std::memory_order_release);
  int32_t count = LoadAcquire(t->iEventCount);
  while (count < SVX_EVENT_COUNT && !CompareExchange(t->iEventCount, count, count + 1)) {
  }
  if (locked) UnlockEvents(t, mine);
}

void AppendEventf(const char* format, const char* arg) {
  char text[256];
  snprintf(text, sizeof(text), format, arg);
  AppendEvent(text);
}

void ClearEventHistory() {
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  StoreRelease(t->iEventHead, 0);
  StoreRelease(t->iEventCount, 0);
  BumpChangeCount();
}

}  // namespace svx
