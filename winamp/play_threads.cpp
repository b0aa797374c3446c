// The play threads: a sine tone or the player's stream, handed to the player's output in blocks
// of 16-bit PCM at the output's pace.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "os.h"
#include "player_state.h"

namespace svx::winamp {

namespace {

constexpr double kTwoPi = 6.28318;  // the tone's own constant, also for the phase wrap
constexpr double kOneBy44100 = 2.2675736961451248e-05;
constexpr int32_t kIdleMs = 10;

// Clears the flag the unload hook waits for when a routine leaves.
struct InsideMark {
  ~InsideMark() { g_player.threadInside.store(0); }
};

struct BlockShape {
  int32_t channels;  // PlayChannels
  int32_t bytesPerPoint;
  int32_t points;  // block size; 0 when not even one point fits (a huge channel count)
};

BlockShape ShapeOf(int32_t channels) {
  int64_t bytes = static_cast<int64_t>(channels) * 2;
  if (bytes < 1) bytes = 1;
  int64_t points = kBlockBytes / bytes;
  if (points > kMaxBlockPoints) points = kMaxBlockPoints;
  return {channels, static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes),
          static_cast<int32_t>(points)};
}

// Whole points the output takes now, at most a block; 0 unless a whole block fits. A block of
// no points never fits: the thread then waits in its 10 ms steps instead of spinning.
int32_t WritableBlock(const BlockShape& s) {
  int32_t n = WinampModule.outMod->CanWrite() / s.bytesPerPoint;
  return s.points >= 1 && n >= s.points ? s.points : 0;
}

int16_t StreamSample(float f) {
  double v = f;
  if (!(v >= -1.0)) v = -1.0;  // not-a-number included
  if (v > 1.0) v = 1.0;
  return static_cast<int16_t>(v * 32767.0);
}

// Hands n points in the PCM buffer to the visualisations, a DSP plug-in and the output.
void HandOver(const BlockShape& s, int32_t n, const SVX_SourceEntry* e) {
  PlayerState& p = g_player;
  InModule& m = WinampModule;
  int64_t length = static_cast<int64_t>(n) * s.bytesPerPoint;
  int t = m.outMod->GetWrittenTime();
  m.SAAddPCMData(p.pcmBuffer, s.channels, 16, t);
  m.VSAAddPCMData(p.pcmBuffer, s.channels, 16, t);
  if (m.dsp_isactive()) {
    int r = m.dsp_dosamples(p.pcmBuffer, n, 16, s.channels, p.playSampleRate);
    // No negative length to the output, and never more than the buffer holds.
    length = r > 0 ? static_cast<int64_t>(r) * s.bytesPerPoint : 0;
    if (length > kPcmBytes) length = kPcmBytes;
  }
  if (e->iDisableOutput && length > 0) memset(p.pcmBuffer, 0, static_cast<size_t>(length));
  m.outMod->Write(reinterpret_cast<char*>(p.pcmBuffer), static_cast<int>(length));
}

}  // namespace

int32_t ToneThread(void* arg) {
  InsideMark mark;
  auto* kill = static_cast<std::atomic<int32_t>*>(arg);
  PlayerState& p = g_player;
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  if (!ResolvePlayerStream(&b, &e)) return -1;
  const BlockShape s = ShapeOf(p.playChannels);
  double phase = 0.0;
  while (kill->load() == 0) {
    int32_t n = WritableBlock(s);
    if (n < 1) {
      os::SleepMs(kIdleMs);
      continue;
    }
    // Read on every block: another process's control panel may change it. The step follows
    // 44100 Hz whatever rate the output runs at.
    double increment = kTwoPi * e->fToneFrequency * kOneBy44100;
    if (!std::isfinite(increment)) increment = 0.0;
    int16_t* out = p.pcmBuffer;
    for (int32_t i = 0; i < n; ++i) {
      int16_t v = static_cast<int16_t>(std::sin(phase) * 4096.0);
      for (int32_t k = 0; k < s.channels; ++k) *out++ = v;
      phase += increment;
      if (phase > kTwoPi) phase -= kTwoPi;
    }
    HandOver(s, n, e);
  }
  return 0;
}

int32_t StreamThread(void* arg) {
  InsideMark mark;
  auto* kill = static_cast<std::atomic<int32_t>*>(arg);
  PlayerState& p = g_player;
  const BlockShape s = ShapeOf(p.playChannels);
  SVX_StreamBuffer* b;
  SVX_SourceEntry* e;
  // A block's floats: at most 2304 bytes of PCM, 2 bytes a sample.
  float points[kBlockBytes / 2];
  while (kill->load() == 0 && ResolvePlayerStream(&b, &e)) {
    bool idle = true;
    int32_t n = WritableBlock(s);
    // Read as any reader reads: the call counts as one in flight and wakes a writer that waits
    // for this reader. Channels the stream does not have stay 0; a block not yet there, 0.
    if (n >= 1) {
      const int32_t floats = n * s.channels;
      std::fill(points, points + floats, 0.0f);
      if (SVX_ReadInputSamplePoints(p.playerHandle, points, n, s.channels, 0, nullptr, nullptr) ==
          n) {
        idle = false;
        for (int32_t i = 0; i < floats; ++i) p.pcmBuffer[i] = StreamSample(points[i]);
        HandOver(s, n, e);
      }
    }
    if (idle) os::SleepMs(kIdleMs);
  }
  return 0;
}

}  // namespace svx::winamp
