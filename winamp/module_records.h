// The player's input-module and output-module records (interface version 0x100), declared from
// the player's published binary interface: plain C function pointers in the default C calling
// convention, fields in the player's order. Window and instance handles are pointers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svx::winamp {

// Declares the two records through which the player and the plug-in call each other. The player
// calls the plug-in through InModule's first callbacks; the plug-in calls back through the
// pointers the player fills in, and reaches the output through outMod, an OutModule. Both sides
// agree only on byte offsets, so the assertions at the end pin each field for 32-bit and 64-bit
// hosts. A moved or resized field then stops the build instead of making a call through the wrong
// pointer.
constexpr int32_t kInputModuleVersion = 0x100;

// The output side, reached through InModule::outMod. The play threads ask CanWrite, take
// GetWrittenTime as the block's timestamp, then call Write; Play opens it and Stop closes it.
struct OutModule {
  // In 64-bit hosts 4 bytes of padding follow, which puts description at offset 8.
  int32_t version;
  char* description;
  // Must be as wide as a pointer: the assertions expect hMainWindow exactly one pointer size
  // further on.
  intptr_t id;
  void* hMainWindow;
  void* hDllInstance;
  void (*Config)(void* hwndParent);
  void (*About)(void* hwndParent);
  void (*Init)();
  void (*Quit)();
  // Returns the latency in ms, negative when the output cannot open.
  int (*Open)(int sampleRate, int channels, int bitsPerSample, int bufferLengthMs, int preBufferMs);
  void (*Close)();
  // length counts bytes, not sample points: 576 points of 16-bit stereo are 576 * 2 * 2 = 2304.
  int (*Write)(char* data, int length);
  int (*CanWrite)();  // bytes the output takes now
  int (*IsPlaying)();
  // The input module passes 1 to pause and 0 to resume.
  int (*Pause)(int pause);
  void (*SetVolume)(int volume);
  void (*SetPan)(int pan);
  void (*Flush)(int timeMs);
  // The input module returns this unchanged as its own position.
  int (*GetOutputTime)();
  int (*GetWrittenTime)();
};

// The input side, filled in by both parties: the plug-in supplies the description, the callbacks
// up to SetPan and EQSet, the player the rest. New fields cannot be inserted, since the player
// finds each one by its offset.
struct InModule {
  int32_t version;
  const char* description;
  void* hMainWindow;   // filled in by the player
  void* hDllInstance;  // filled in by the player
  const char* FileExtensions;
  // This int and the next share 8 bytes, the one place where the layout does not advance by
  // pointer size.
  int is_seekable;
  int UsesOutputPlug;
  void (*Config)(void* hwndParent);
  void (*About)(void* hwndParent);
  void (*Init)();
  void (*Quit)();
  void (*GetFileInfo)(char* file, char* title, int* lengthMs);
  int (*InfoBox)(char* file, void* hwndParent);
  int (*IsOurFile)(char* file);
  // The name arrives with its prefix, as IsOurFile saw it.
  int (*Play)(char* file);
  void (*Pause)();
  void (*UnPause)();
  int (*IsPaused)();
  void (*Stop)();
  int (*GetLength)();
  int (*GetOutputTime)();
  void (*SetOutputTime)(int timeMs);
  void (*SetVolume)(int volume);
  void (*SetPan)(int pan);
  // Filled in by the player from here on, except EQSet.
  void (*SAVSAInit)(int maxLatencyMs, int sampleRate);
  // Counterpart of SAVSAInit: Play calls that once the output has opened, Stop calls this after
  // closing it.
  void (*SAVSADeInit)();
  // Takes the PCM before the DSP plug-in has changed it, with the output's written time as
  // timestamp.
  void (*SAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestamp);
  int (*SAGetMode)();
  void (*SAAdd)(void* data, int timestamp, int mode);
  void (*VSAAddPCMData)(void* pcm, int channels, int bitsPerSample, int timestamp);
  int (*VSAGetMode)(int* spectrumChannels, int* waveChannels);
  void (*VSAAdd)(void* data, int timestamp);
  // Takes the rate in Hz, whereas SetInfo below takes kHz.
  void (*VSASetInfo)(int sampleRate, int channels);
  // Asked before each block; dsp_dosamples is called only when this returns nonzero.
  int (*dsp_isactive)();
  // Returns the number of sample points now in the buffer (which has room for twice as many).
  int (*dsp_dosamples)(short* samples, int points, int bitsPerSample, int channels, int sampleRate);
  // Supplied by the plug-in although its neighbours are the player's, so an initialiser must place
  // it exactly here. As a parameter, data[10] is just a pointer; the size is not checked.
  void (*EQSet)(int on, char data[10], int preamp);
  void (*SetInfo)(int bitrateKbps, int sampleRateKHz, int channels, int synched);
  // Null until the player sets it, so code that runs before then must not use the output.
  OutModule* outMod;
};

// Offsets of the published layout: a pointer is 4 bytes in 32-bit hosts, 8 in 64-bit ones.
constexpr size_t kP = sizeof(void*);
// Five pointer-sized slots and two 4-byte ints come first: 5 * 4 + 8 = 28, or 5 * 8 + 8 = 48.
constexpr size_t kFirstCallback = kP == 4 ? 28 : 48;  // InModule::Config
// Offset of the i-th pointer counted from Config: Play, number 7, lies at 28 + 7 * 4 = 56 or 48 +
// 7 * 8 = 104.
constexpr size_t InCallback(size_t i) {
  return kFirstCallback + i * kP;
}

// Up to FileExtensions each field takes one pointer-sized slot, version included because of its
// padding.
static_assert(offsetof(InModule, version) == 0);
static_assert(offsetof(InModule, description) == kP);
static_assert(offsetof(InModule, hMainWindow) == 2 * kP);
static_assert(offsetof(InModule, hDllInstance) == 3 * kP);
static_assert(offsetof(InModule, FileExtensions) == 4 * kP);
static_assert(offsetof(InModule, is_seekable) == 5 * kP);
// The second int follows after 4 bytes, not after a pointer size, in both kinds of host.
static_assert(offsetof(InModule, UsesOutputPlug) == 5 * kP + 4);
static_assert(offsetof(InModule, Config) == InCallback(0));
static_assert(offsetof(InModule, About) == InCallback(1));
static_assert(offsetof(InModule, Init) == InCallback(2));
static_assert(offsetof(InModule, Quit) == InCallback(3));
static_assert(offsetof(InModule, GetFileInfo) == InCallback(4));
static_assert(offsetof(InModule, InfoBox) == InCallback(5));
static_assert(offsetof(InModule, IsOurFile) == InCallback(6));
static_assert(offsetof(InModule, Play) == InCallback(7));
static_assert(offsetof(InModule, Pause) == InCallback(8));
static_assert(offsetof(InModule, UnPause) == InCallback(9));
static_assert(offsetof(InModule, IsPaused) == InCallback(10));
static_assert(offsetof(InModule, Stop) == InCallback(11));
static_assert(offsetof(InModule, GetLength) == InCallback(12));
static_assert(offsetof(InModule, GetOutputTime) == InCallback(13));
static_assert(offsetof(InModule, SetOutputTime) == InCallback(14));
static_assert(offsetof(InModule, SetVolume) == InCallback(15));
static_assert(offsetof(InModule, SetPan) == InCallback(16));
// The index runs on without a gap from the plug-in's callbacks into those the player fills in.
static_assert(offsetof(InModule, SAVSAInit) == InCallback(17));
static_assert(offsetof(InModule, SAVSADeInit) == InCallback(18));
static_assert(offsetof(InModule, SAAddPCMData) == InCallback(19));
static_assert(offsetof(InModule, SAGetMode) == InCallback(20));
static_assert(offsetof(InModule, SAAdd) == InCallback(21));
static_assert(offsetof(InModule, VSAAddPCMData) == InCallback(22));
static_assert(offsetof(InModule, VSAGetMode) == InCallback(23));
static_assert(offsetof(InModule, VSAAdd) == InCallback(24));
static_assert(offsetof(InModule, VSASetInfo) == InCallback(25));
static_assert(offsetof(InModule, dsp_isactive) == InCallback(26));
static_assert(offsetof(InModule, dsp_dosamples) == InCallback(27));
static_assert(offsetof(InModule, EQSet) == InCallback(28));
static_assert(offsetof(InModule, SetInfo) == InCallback(29));
// outMod points to data but is as wide as a callback, so the same formula serves.
static_assert(offsetof(InModule, outMod) == InCallback(30));
// outMod ends the record: 28 + 30 * 4 + 4 = 152, or 48 + 30 * 8 + 8 = 296. This also catches a
// field added at the end, which no offset check would notice.
static_assert(sizeof(InModule) == (kP == 4 ? 152 : 296));

static_assert(offsetof(OutModule, version) == 0);
static_assert(offsetof(OutModule, description) == kP);
static_assert(offsetof(OutModule, id) == 2 * kP);
static_assert(offsetof(OutModule, hMainWindow) == 3 * kP);
static_assert(offsetof(OutModule, hDllInstance) == 4 * kP);
// This record has no pair of ints, so plain multiples of the pointer size suffice throughout.
static_assert(offsetof(OutModule, Config) == 5 * kP);
static_assert(offsetof(OutModule, About) == 6 * kP);
static_assert(offsetof(OutModule, Init) == 7 * kP);
static_assert(offsetof(OutModule, Quit) == 8 * kP);
static_assert(offsetof(OutModule, Open) == 9 * kP);
static_assert(offsetof(OutModule, Close) == 10 * kP);
static_assert(offsetof(OutModule, Write) == 11 * kP);
static_assert(offsetof(OutModule, CanWrite) == 12 * kP);
static_assert(offsetof(OutModule, IsPlaying) == 13 * kP);
static_assert(offsetof(OutModule, Pause) == 14 * kP);
static_assert(offsetof(OutModule, SetVolume) == 15 * kP);
static_assert(offsetof(OutModule, SetPan) == 16 * kP);
static_assert(offsetof(OutModule, Flush) == 17 * kP);
static_assert(offsetof(OutModule, GetOutputTime) == 18 * kP);
static_assert(offsetof(OutModule, GetWrittenTime) == 19 * kP);
// Twenty slots make 80 or 160 bytes, so nothing can follow GetWrittenTime unnoticed.
static_assert(sizeof(OutModule) == 20 * kP);

}  // namespace svx::winamp
