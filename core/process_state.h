// What one process that has loaded the library knows; never shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "connections.h"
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

// Views of streams whose entry was taken over for another name: another thread may still be
// inside a call with one of them, so they are kept until no call is in flight.
inline constexpr int kRetiredViews = 32;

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
  // The process that attached: a forked child inherits all of this but must not detach.
  int64_t attachedProcess = 0;
  // Stream calls running in this process's threads (CallGuard), and the unload under way: a call
  // that waits gives up when it sees it, and the unload unmaps nothing while calls still run.
  std::atomic<int32_t> callsInFlight{0};
  std::atomic<bool> unloading{false};
  // Serialises the opens of this process's threads: choosing, replacing and retiring views.
  std::mutex openLock;
  os::SharedMemory retired[kRetiredViews];
  int retiredCount = 0;
  // When a waiting call of this process last asked after the peers of each entry's stream (ms).
  std::atomic<uint32_t> peerLookMs[SVX_SOURCE_COUNT] = {};
  // The reader slots and writer sides this process's callers hold (connections.h).
  ConnectionRecord readerRecords[SVX_SOURCE_COUNT][SVX_SLOT_COUNT];
  ConnectionRecord writerRecords[SVX_SOURCE_COUNT];
  // Taken while this process claims, names and publishes a reader slot or closes one.
  std::mutex slotLock;
};

// Counts an exported stream call as in flight for as long as it runs.
struct CallGuard {
  CallGuard();
  ~CallGuard();
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
};

extern ProcessState g_process;

// The built-in entry for displays while no table is mapped.
const SVX_SourceEntry& DefaultSourceEntry();

}  // namespace svx
