// The player's events in the status line and the machine-wide event history.
#include <atomic>
#include <cstdio>

#include "event_history.h"
#include "player_state.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace svx::winamp {

PlayerState g_player;

bool ResolvePlayerStream(SVX_StreamBuffer** buffer, SVX_SourceEntry** entry, int* slot) {
  *buffer = nullptr;
  *entry = nullptr;
  int32_t h = g_player.playerHandle;
  if (h < 0 || !g_process.table) return false;
  int j = -1;
  SVX_SourceEntry* e = nullptr;
  SVX_StreamBuffer* b = ResolveHandle(h, nullptr, &j, &e);
  if (!b || !e) return false;
  *buffer = b;
  *entry = e;
  if (slot) *slot = j;
  return true;
}

void LogPlayerEvent(const char* text) {
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  char cut[sizeof(t->szStatusText)];
  CopyText(cut, text, sizeof(cut) - 1);
  CopyText(t->szStatusText, cut, sizeof(t->szStatusText) - 1);
  AppendEvent(cut);
  BumpChangeCount();
}

void LogPlayerEventOnce(uint32_t bit, const char* text) {
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  // Another process's player may log at the same moment: only the one that sets the bit logs.
  uint32_t before = std::atomic_ref<uint32_t>(t->iPlayerEventFlags).fetch_or(bit);
  if (!(before & bit)) LogPlayerEvent(text);
}

void LogPlayerEventOncef(uint32_t bit, const char* format, const char* arg) {
  if (!g_process.table || (g_process.table->iPlayerEventFlags & bit)) return;
  char text[256];  // a long file name is cut here already
  snprintf(text, sizeof(text), format, arg ? arg : "NULL");
  LogPlayerEventOnce(bit, text);
}

}  // namespace svx::winamp
