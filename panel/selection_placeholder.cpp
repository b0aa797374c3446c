// TEMPORARY stand-in for the panel window's state and selection rule until the window is merged:
// then drop this file (panel/CMakeLists.txt says how).
#include "panel_state.h"
#include "process_state.h"

namespace svx {

ControlPanel g_panel;

const SVX_SourceEntry& SelectedEntry(SVX_StreamBuffer** stream) {
  ControlPanel& p = g_panel;
  if (p.selectedSource < 0 || p.selectedSource >= SVX_SOURCE_COUNT) p.selectedSource = 0;
  if (g_process.bufferViews[p.selectedSource].load() == nullptr) {
    for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
      if (g_process.bufferViews[i].load() != nullptr) {
        p.selectedSource = i;
        break;
      }
    }
  }
  if (stream != nullptr) *stream = g_process.bufferViews[p.selectedSource].load();
  return g_process.table ? g_process.table->entries[p.selectedSource] : DefaultSourceEntry();
}

}  // namespace svx
