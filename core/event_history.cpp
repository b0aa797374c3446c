#include "event_history.h"

#include <cstdio>

#include "source_table.h"

namespace svx {

void AppendEvent(const char* text) { AppendEventTo(g_process.table, text); }

void AppendEventTo(SVX_SourceTable* t, const char* text) {
  if (!t) return;
  int32_t i = t->iEventHead;
  if (i < 0 || i >= SVX_EVENT_COUNT) i = 0;
  SVX_EventEntry& e = t->events[i];
  CopyText(e.szText, text, sizeof(e.szText) - 1);
  e.szText[sizeof(e.szText) - 1] = 0;
  os::GetUtcTime(&e.time);
  t->iEventHead = (i + 1) % SVX_EVENT_COUNT;
  if (t->iEventCount < SVX_EVENT_COUNT) t->iEventCount++;
}

void AppendEventf(const char* format, const char* arg) {
  char text[256];
  snprintf(text, sizeof(text), format, arg);
  AppendEvent(text);
}

void ClearEventHistory() {
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  t->iEventHead = 0;
  t->iEventCount = 0;
  BumpChangeCount();
}

}  // namespace svx
