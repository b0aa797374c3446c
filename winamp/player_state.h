// What the player plug-in keeps per process, and the operations its callbacks and play threads
// share.
#pragma once

#include <atomic>
#include <cstdint>

#include "module_records.h"
#include "sonvexa.h"
#include "thread.h"

namespace svx::winamp {

constexpr int32_t kPcmBytes = 4608;    // twice the largest block: room for a DSP plug-in
constexpr int32_t kBlockBytes = 2304;  // a block as generated or read
constexpr int32_t kMaxBlockPoints = 576;
constexpr int32_t kModeStream = 1, kModeTone = 5;

struct PlayerState {
  int32_t playerHandle = -1;  // the reader connection Play opened, or -1
  os::Thread playThread;
  std::atomic<int32_t> killFlag{0};      // Stop sets it; the play thread ends when it sees it
  std::atomic<int32_t> threadInside{0};  // set while a play thread's routine runs
  int32_t playSampleRate = 0;
  int32_t playChannels = 0;
  int16_t pcmBuffer[kPcmBytes / 2] = {};
};

extern PlayerState g_player;
extern InModule WinampModule;

// The buffer and entry of the player's connection in this process (and the slot's index).
bool ResolvePlayerStream(SVX_StreamBuffer** buffer, SVX_SourceEntry** entry, int* slot = nullptr);

// Status line (cut to 255 characters), event history and change count; nothing without a table.
void LogPlayerEvent(const char* text);
// Logs only while `bit` of the table's player event flags is clear, and sets it.
void LogPlayerEventOnce(uint32_t bit, const char* text);
// The same with one text argument (null shows as "NULL").
void LogPlayerEventOncef(uint32_t bit, const char* format, const char* arg);

// Thread routines; the argument is the address of killFlag.
int32_t ToneThread(void* killFlag);
int32_t StreamThread(void* killFlag);

// Ends the play thread as Stop does: sets killFlag and waits for it without a time limit.
void EndPlayThread();
// At library unload: ends a play thread the host left running, waiting at most a moment. When
// the process is ending the system has already stopped every other thread.
void EndPlayThreadAtUnload(bool processEnding);

}  // namespace svx::winamp
