// The player's input module: the record the player fetches, its callbacks and the exports.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "player_state.h"
#include "sample_rate.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace svx::winamp {

namespace {

// Answers the player's calls through the WinampModule record that winampGetInModule2 hands out.
// Play opens an audio input and the player's output, then starts a tone or stream thread, which
// feeds that output until Stop or the next Play ends it. The calls and the thread share g_player,
// the stream's table entry and the output module, so the thread must end before anything it uses
// is closed. The kLogged bits, kept in the source table, record which events have been reported.
constexpr uint32_t kLoggedGetModule = 0x01, kLoggedIsOurFile = 0x02, kLoggedFileInfo = 0x04,
                   kLoggedRunning = 0x08, kLoggedStopped = 0x10, kLoggedPlayFailed = 0x20,
                   kLoggedPaused = 0x40, kLoggedQuit = 0x80;
constexpr size_t kPrefixLength = 7;
constexpr int32_t kPlayThreadStack = 0x40000;

// The flags lie in the shared table, so they are set and cleared atomically; a plain
// read-modify-write could lose a bit set elsewhere at the same moment.
std::atomic_ref<uint32_t> EventFlags(SVX_SourceTable* t) {
  return std::atomic_ref<uint32_t>(t->iPlayerEventFlags);
}

// Case matters. A name shorter than the prefix simply fails to match, because strncmp stops at its
// terminator; null gives false.
bool HasPrefix(const char* name, const char* prefix) {
  return name && strncmp(name, prefix, kPrefixLength) == 0;
}

// The decimal integer after the prefix: blanks skipped, an optional sign, digits up to the first
// other character; 0 without digits. Saturates at the int32 range.
int32_t ParseFrequency(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Digits stop being added once v exceeds INT32_MAX, so v stays below about 2.2e10 and cannot
    // overflow 64 bits however long the text is.
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
  }
  // The negative limit is one larger: "-99999999999" stops at 9999999999, becomes 2147483648 here
  // and returns as INT32_MIN.
  if (v > INT32_MAX) v = negative ? static_cast<int64_t>(INT32_MAX) + 1 : INT32_MAX;
  return static_cast<int32_t>(negative ? -v : v);
}

// The panel's result is dropped, so a panel that fails to open goes unreported to the player.
void Config(void* hwndParent) {
  SVX_ShowControlPanel(hwndParent, nullptr, 1, 0, nullptr);
}

void About(void* hwndParent) {
  SVX_ShowAboutBox(hwndParent);
}

// Without a resolvable stream nothing changes, and the entry is not marked initialised. The rate
// and channel count taken here are provisional: Play sets both again from the input it opens.
void Init() {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (!ResolvePlayerStream(&b, &e)) return;
  g_player.playSampleRate = RateToInt(e->dSampleRate);
  g_player.playChannels = e->nChannelsPerSamplePoint;
  e->iPlayerInitialised = 1;
}

void Quit() {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (ResolvePlayerStream(&b, &e)) e->iPlayerInitialised = 0;
  SVX_SourceTable* t = g_process.table;
  if (!t) return;
  // Clears the other seven bits (0x7F) so that the player's next run reports its events again,
  // while the quit bit stays set.
  EventFlags(t).fetch_or(kLoggedQuit);
  EventFlags(t).fetch_and(~(kLoggedGetModule | kLoggedIsOurFile | kLoggedFileInfo | kLoggedRunning |
                            kLoggedStopped | kLoggedPlayFailed | kLoggedPaused));
  LogPlayerEvent("Winamp called 'Quit'");
}

void GetFileInfo(char* file, char* title, int* lengthMs) {
  // Once the flag is set, later title queries skip the formatting below.
  if (SVX_SourceTable* t = g_process.table; t && !(t->iPlayerEventFlags & kLoggedFileInfo)) {
    // The title is the player's output buffer: what it holds need not be terminated. The text is
    // cut to 255 characters when it is logged.
    char text[600];
    // Two names of 255 characters plus 23 fixed ones make 533, which fits the 600 bytes with the
    // terminator.
    snprintf(text, sizeof(text), "Winamp: GetFileInfo(%.255s,%.255s).", file ? file : "NULL",
             title ? title : "NULL");
    LogPlayerEventOnce(kLoggedFileInfo, text);
  }
  if (title) {
    // The player's title buffer holds far more than these few characters.
    SVX_StreamBuffer* b;
    SVX_SourceEntry* e;
    if (!ResolvePlayerStream(&b, &e)) {
      strcpy(title, "Sonvexa not ready to play");
    } else if (int32_t mode = e->iPlayerMode; mode == kModeStream) {
      strcpy(title, "input from Sonvexa");
    } else if (mode == kModeTone) {
      // A frequency of 440 reads "440.0 Hz Tone". Even the largest float has 39 digits before the
      // point, so 64 bytes suffice.
      snprintf(title, 64, "%.1f Hz Tone", static_cast<double>(e->fToneFrequency));
    } else {
      snprintf(title, 64, "Audio Player mode #%d ?", static_cast<int>(mode));
    }
  }
  // Must agree with GetLength, which reports the same value.
  if (lengthMs) *lengthMs = -1000;
}

int InfoBox(char* /*file*/, void* /*hwndParent*/) {
  return 0;
}

// Claims a name by its prefix alone, without checking that the stream exists. Each call also
// replaces the table's status text, cut to what fits the 256-byte buffer, and bumps the change
// count.
int IsOurFile(char* file) {
  if (SVX_SourceTable* t = g_process.table) {
    char text[256];
    snprintf(text, sizeof(text), "Winamp: IsOurFile(%s)", file ? file : "NULL");
    CopyText(t->szStatusText, text, sizeof(t->szStatusText) - 1);
    EventFlags(t).fetch_or(kLoggedIsOurFile);
    BumpChangeCount();
  }
  return HasPrefix(file, "tone://") || HasPrefix(file, "audi://") ? 1 : 0;
}

// The order matters: the old thread ends, the old input closes, the new input and output open, and
// only then does a thread start, since it reads the rate, channels and handle set here. Returns 1
// when the output cannot open and 0 on the other paths.
int Play(char* file) {
  PlayerState& p = g_player;
  if (!g_process.table) return 0;
  const char* streamID = nullptr;
  if (file && strlen(file) > kPrefixLength) {
    const char* slash = strrchr(file, '/');
    if (slash) streamID = slash + 1;
  }
  // A host that did not call Stop: the old thread must not read through the connection closed
  // below, whose slot another reader may take at once.
  EndPlayThread();
  if (p.playerHandle >= 0) SVX_CloseAudioInput(p.playerHandle);
  double rate = 0;
  SVX_ChunkInfo ci;
  memset(&ci, 0, sizeof(ci));
  ci.iStructSize = sizeof(ci);
  p.playerHandle = SVX_OpenAudioInput(streamID, "Winamp", -1.0, &rate, 2, 200, 0, &ci);
  if (p.playerHandle < 0) {
    LogPlayerEventOncef(kLoggedPlayFailed, "WA_Play(%s): couldn't open input", file);
    return 0;
  }
  SVX_SourceEntry* e = nullptr;
  if (!ResolveHandle(p.playerHandle, nullptr, nullptr, &e) || !e) {
    LogPlayerEventOncef(kLoggedPlayFailed, "WA_Play(%s): internal error", file);
    return 0;
  }
  e->iPaused = 0;
  memset(p.pcmBuffer, 0, sizeof(p.pcmBuffer));
  // The thread sizes its blocks from playChannels once, at its start, so both values must be in
  // place before ThreadStart.
  p.playSampleRate = SnapSampleRate(e->dSampleRate);
  p.playChannels = e->nChannelsPerSamplePoint;
  OutModule* out = WinampModule.outMod;
  // 16 bits matches the int16_t samples the play threads write to pcmBuffer. The returned latency
  // is needed by SAVSAInit below.
  int latency = out->Open(p.playSampleRate, p.playChannels, 16, -1, -1);
  if (latency < 0) return 1;
  // Bit rate in kbit/s and rate in kHz; the channel count comes from shared memory.
  int64_t kbps = static_cast<int64_t>(p.playSampleRate) * 16 * p.playChannels / 1000;
  // 44100 Hz stereo gives 44100 * 16 * 2 / 1000 = 1411 kbit/s and 44 kHz. The 64-bit product keeps
  // a huge channel count from overflowing before the cast.
  WinampModule.SetInfo(static_cast<int>(kbps), p.playSampleRate / 1000, p.playChannels, 1);
  WinampModule.SAVSAInit(latency, p.playSampleRate);
  WinampModule.VSASetInfo(p.playSampleRate, p.playChannels);
  out->SetVolume(-666);
  // EndPlayThread leaves the flag at 1; without this reset the new thread would leave its loop at
  // once.
  p.killFlag.store(0);
  os::ThreadMain routine = nullptr;
  if (HasPrefix(file, "tone://")) {
    e->fToneFrequency = static_cast<float>(ParseFrequency(file + kPrefixLength));
    e->iPlayerMode = kModeTone;
    routine = ToneThread;
  } else if (HasPrefix(file, "audi://")) {
    e->iPlayerMode = kModeStream;
    routine = StreamThread;
  }
  if (!routine) return 0;
  // Set before the thread exists, so that an unload arriving early still waits for it. The routine
  // clears it on leaving; if creation fails no routine will, so it is cleared here.
  p.threadInside.store(1);
  if (!os::ThreadCreate(&p.playThread, routine, &p.killFlag, kPlayThreadStack, true)) {
    p.threadInside.store(0);
    return 0;
  }
  os::ThreadSetPriority(&p.playThread, os::ThreadPriority::BelowNormal);
  os::ThreadStart(&p.playThread);
  LogPlayerEventOncef(kLoggedRunning, "WA_Play(%s): running", file);
  return 0;
}

// The play threads do not look at iPaused; the output does the pausing. The field serves IsPaused
// and SVX_GetWinampParams.
void Pause() {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (!ResolvePlayerStream(&b, &e)) return;
  e->iPaused = 1;
  WinampModule.outMod->Pause(1);
  LogPlayerEventOnce(kLoggedPaused, "Winamp: Paused !");
}

void UnPause() {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (!ResolvePlayerStream(&b, &e)) return;
  e->iPaused = 0;
  WinampModule.outMod->Pause(0);
  SVX_SourceTable* t = g_process.table;
  // fetch_and returns the old flags, so resuming is logged only after a logged pause, and clearing
  // the bit lets the next pause be logged.
  if (t && (EventFlags(t).fetch_and(~kLoggedPaused) & kLoggedPaused)) {
    LogPlayerEvent("Winamp: UnPaused !");
  }
}

int IsPaused() {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  return ResolvePlayerStream(&b, &e) ? e->iPaused : 0;
}

void Stop() {
  PlayerState& p = g_player;
  // First, because the thread writes to the output and reads through playerHandle, both closed
  // below.
  EndPlayThread();
  WinampModule.outMod->Close();
  WinampModule.SAVSADeInit();
  if (p.playerHandle >= 0) {
    SVX_CloseAudioInput(p.playerHandle);
    // Keeps a second Stop or the next Play from closing the same handle again.
    p.playerHandle = -1;
  }
  LogPlayerEventOnce(kLoggedStopped, "Winamp: Stopped !");
}

int GetLength() {
  return -1000;
}
int GetOutputTime() {
  return WinampModule.outMod->GetOutputTime();
}
// Seeking is ignored, in line with is_seekable being 0 in the record.
void SetOutputTime(int /*timeMs*/) {}
void SetVolume(int volume) {
  WinampModule.outMod->SetVolume(volume);
}
void SetPan(int pan) {
  WinampModule.outMod->SetPan(pan);
}
void EQSet(int /*on*/, char /*data*/[10], int /*preamp*/) {}

}  // namespace

// Values are matched to InModule's fields by position, so their order must follow the struct. The
// null callbacks and outMod are the player's to fill in and must not be used before that.
InModule WinampModule = {
    kInputModuleVersion,
    "Input from Sonvexa v2.7",
    nullptr,
    nullptr,
    "\0",  // no extensions: names are claimed through IsOurFile only
    0,
    1,
    Config,
    About,
    Init,
    Quit,
    GetFileInfo,
    InfoBox,
    IsOurFile,
    Play,
    Pause,
    UnPause,
    IsPaused,
    Stop,
    GetLength,
    GetOutputTime,
    SetOutputTime,
    SetVolume,
    SetPan,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    EQSet,
    nullptr,
    nullptr,
};

// Does nothing without a thread, so Play and Stop call it unconditionally. The routines test
// killFlag between blocks and sleep only 10 ms when idle, so the wait is normally short.
void EndPlayThread() {
  PlayerState& p = g_player;
  if (!p.playThread.handle) return;
  p.killFlag.store(1);
  os::ThreadWait(&p.playThread, -1);
  os::ThreadClose(&p.playThread);
}

void EndPlayThreadAtUnload(bool processEnding) {
  PlayerState& p = g_player;
  if (!p.playThread.handle) return;
  p.killFlag.store(1);
  // When the process is ending, Windows has already stopped the other threads, so threadInside
  // might never clear and waiting would only delay the exit. Otherwise the loop gives up after
  // about 2 seconds.
  if (!processEnding) {
    // The loader's lock is held here: a Windows thread cannot finish ending until it is released,
    // so wait for the routine to leave this library's code, then a moment for its last steps.
    for (int waited = 0; p.threadInside.load() && waited < 2000; waited += 5) os::SleepMs(5);
    os::ThreadWait(&p.playThread, 50);
  }
  os::ThreadClose(&p.playThread);
}

}  // namespace svx::winamp

using namespace svx;
using namespace svx::winamp;

// Returns the module's own static record, which the player fills in and must not free. The literal
// 0x01 is kLoggedGetModule.
extern "C" SVX_API InModule* SVX_CALL winampGetInModule2() {
  LogPlayerEventOnce(0x01, "Winamp called 'GetInModule2'");
  return &WinampModule;
}

// Each output pointer may be null. When the player's stream cannot be resolved, none of them is
// written.
extern "C" SVX_API int32_t SVX_CALL SVX_GetWinampParams(double* pdSampleRate,
                                                        int32_t* pnChannelsPerSamplePoint,
                                                        int32_t* piInitialised, int32_t* piPaused) {
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (!ResolvePlayerStream(&b, &e)) return SVX_RESULT_INVALID_HANDLE;
  if (pdSampleRate) *pdSampleRate = e->dSampleRate;
  if (pnChannelsPerSamplePoint) *pnChannelsPerSamplePoint = e->nChannelsPerSamplePoint;
  if (piInitialised) *piInitialised = e->iPlayerInitialised;
  if (piPaused) *piPaused = e->iPaused;
  return SVX_RESULT_NO_ERROR;
}
