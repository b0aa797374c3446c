// The control panel of this process: its window, layout and what its timer last saw. One copy
// per process, never shared; only the thread that created the window changes the window parts.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

enum DisplayMode : int32_t {
  kShowConnections = 0,
  kShowChunkInfo = 1,
  kShowWaveform = 2,
  kShowSpectrum = 3,
  kShowEventHistory = 4,
};

struct ControlPanel {
  void* window = nullptr;  // HWND on Windows; null while there is no panel
  void* owner = nullptr;
  intptr_t userValue = 0;
  SVX_PanelEventCallback callback = nullptr;
  int32_t classRegistered = 0;
  void* fcField = nullptr;
  void* ftField = nullptr;
  // Layout, fixed when the window is created.
  int32_t textLeft = 5, graphTop = 0, graphRight = 0, graphBottom = 0;
  int32_t lineHeight = 8;  // set by every paint
  float lastLevels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  int32_t lastChangeCount = 0;
  int32_t lastMode = -1;
  int32_t selectedSource = 0;
};

extern ControlPanel g_panel;

// Applies the selection rule and returns the selected entry (the built-in default one while no
// table is mapped) and this process's view of its stream, or null.
const SVX_SourceEntry& SelectedEntry(SVX_StreamBuffer** stream = nullptr);

// The paint message handler: draws the current DisplayMode into the panel window.
int32_t PaintPanel(void* window);

}  // namespace svx
