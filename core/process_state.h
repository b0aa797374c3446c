// What one process that has loaded the library knows; never shared.
#pragma once

#include <atomic>
#include <cstdint>

#include "os.h"
#include "sonvexa.h"
#include "wake.h"

namespace svx {

// The control panel's persisted position and display, read at attach, written when it closes.
struct PanelSettings {
  int32_t x1 = 10;
  int32_t y1 = 10;
  int32_t displayMode = 0;
};

struct ProcessState {
  os::SharedMemory tableMemory;
  SVX_SourceTable* table = nullptr;  // this process's view of the source table, or none
  int32_t instanceNumber = 0;
  // BufferViews: this process's view and mapping of each entry's stream buffer.
  std::atomic<SVX_StreamBuffer*> bufferViews[SVX_SOURCE_COUNT] = {};
  os::SharedMemory bufferMemory[SVX_SOURCE_COUNT];
  // Wake-ups of each entry's writer and readers, opened when first used.
  os::WakeEvent writerWake[SVX_SOURCE_COUNT];
  os::WakeEvent readerWake[SVX_SOURCE_COUNT][SVX_SLOT_COUNT];
  char modulePath[520] = {};
  PanelSettings panelSettings;
  // Set while the library shows an About or registration message box; the last detach waits for
  // it before it writes the INI file.
  std::atomic<int32_t> messageBoxActive{0};
};

extern ProcessState g_process;

// The built-in entry for displays while no table is mapped.
const SVX_SourceEntry& DefaultSourceEntry();

}  // namespace svx
