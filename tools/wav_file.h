// WAV files (RIFF) of interleaved 16-bit PCM or 32-bit float sample points: reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace svx::tools {

enum class WavEncoding { kPcm16, kFloat32 };

struct WavFormat {
  WavEncoding encoding = WavEncoding::kFloat32;
  int32_t channels = 0;
  uint32_t rate = 0;  // sample points per second
};

// A file being written. The sizes in the header are 0 until WavFinish writes them, so a file
// left behind by a program that died reads as empty, never as a whole recording.
struct WavWriter {
  FILE* file = nullptr;
  WavFormat format;
  uint64_t frames = 0;   // sample points written
  bool regular = false;  // a plain file, which WavAbandon may remove
  std::string path;
};

bool WavCreate(const std::string& path, const WavFormat& format, WavWriter* w, std::string* error);
// Writes `frames` sample points of format.channels floats each. PCM values are v / full_scale
// scaled to 32768 and clipped (NaN: 0); float values are stored unchanged. False on a write error
// or when the file would grow past the 4 GiB that RIFF sizes can describe.
bool WavWrite(WavWriter* w, const float* samples, size_t frames, double full_scale,
              std::string* error);
// Writes the sizes into the header and closes the file.
bool WavFinish(WavWriter* w, std::string* error);
// Closes the file after a failure and removes it when it is a plain file.
void WavAbandon(WavWriter* w);

struct WavReader {
  FILE* file = nullptr;
  WavFormat format;
  uint64_t frames = 0;  // sample points the data chunk holds
  uint64_t frames_left = 0;
};

// Opens a file and checks its header: RIFF/WAVE, a 'fmt ' chunk of PCM 16 or float 32 (plain or
// extensible) and a 'data' chunk. False with a message that says what is wrong.
bool WavOpen(const std::string& path, WavReader* r, std::string* error);
// Reads up to `frames` sample points as floats (PCM: s / 32768). Returns the number read, 0 at the
// end of the data; false in *ok when the file ends inside its data or cannot be read.
size_t WavRead(WavReader* r, float* samples, size_t frames, bool* ok, std::string* error);
void WavClose(WavReader* r);

}  // namespace svx::tools
