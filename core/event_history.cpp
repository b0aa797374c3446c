#include "event_history.h"

#include <cstdio>

#include "shared_access.h"
#include "source_table.h"

namespace svx {

void AppendEvent(const char* text) { AppendEventTo(g_process.table, text); }

void AppendEventTo(SVX_SourceTable* t, const char* text) {
  if (!t) return;
  // The record is claimed by moving the head on in one step, so that appends of other processes
  // at the same moment take records of their own.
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
