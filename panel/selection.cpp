#include "panel_state.h"
#include "process_state.h"

namespace svx {

ControlPanel g_panel;

const SVX_SourceEntry& SelectedEntry(SVX_StreamBuffer** stream) {
  ControlPanel& p = g_panel;
  if (p.selectedSource < 0 || p.selectedSource >= SVX_SOURCE_COUNT) p.selectedSource = 0;
  // Keep showing a stream while this process has it mapped; else the first one it has.
  if (!g_process.bufferViews[p.selectedSource].load()) {
    for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
      if (g_process.bufferViews[i].load()) {
        p.selectedSource = i;
        break;
      }
    }
  }
  if (stream) *stream = g_process.bufferViews[p.selectedSource].load();
  if (!g_process.table) return DefaultSourceEntry();
  return g_process.table->entries[p.selectedSource];
}

}  // namespace svx
