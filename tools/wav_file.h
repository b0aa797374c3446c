// WAV files (RIFF) of interleaved 16-bit or 24-bit PCM or 32-bit float sample points, with an
// optional Broadcast Wave 'bext' chunk: reading and writing. The same code writes and reads raw
// interleaved little-endian samples (no header) on standard output and input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace svx::tools {

enum class WavEncoding { kPcm16, kFloat32, kPcm24 };

struct WavFormat {
  WavEncoding encoding = WavEncoding::kFloat32;
  int32_t channels = 0;
  uint32_t rate = 0;  // sample points per second
};

// "s16", "s24", "f32" (also "pcm16", "pcm24", "float"); false for anything else.
bool ParseWavEncoding(const std::string& text, WavEncoding* encoding);
const char* WavEncodingName(WavEncoding e);  // "16-bit PCM", "24-bit PCM", "32-bit float"
size_t WavBytesPerSample(WavEncoding e);

// The Broadcast Wave description of a recording (EBU Tech 3285, version 1). Texts are cut to
// their fields' sizes; date "yyyy-mm-dd" and time "hh:mm:ss" are the origination's, in UTC here.
struct WavBext {
  std::string description;  // 256 bytes
  std::string originator;   // 32
  std::string originator_reference;  // 32
  std::string date;         // 10
  std::string time;         // 8
  uint64_t time_reference = 0;  // sample points since midnight of the first point
};

// A file being written. The header's sizes cover only what WavUpdateHeader or WavFinish last
// declared, so a file left behind by a program that died holds everything up to that point.
struct WavWriter {
  FILE* file = nullptr;
  WavFormat format;
  bool has_bext = false;
  WavBext bext;          // written with every header
  bool raw = false;      // "-": raw samples to standard output, no header
  uint64_t frames = 0;   // sample points written
  bool regular = false;  // a plain file, which WavAbandon may remove
  std::string path;
};

// path "-" writes raw samples to standard output. With bext, the file carries a 'bext' chunk,
// whose contents may be set in w->bext at any time before the header is next written.
bool WavCreate(const std::string& path, const WavFormat& format, WavWriter* w, std::string* error,
               const WavBext* bext = nullptr);
// Writes `frames` sample points of format.channels floats each. PCM values are v / full_scale
// scaled to 2^15 or 2^23 and clipped (NaN: 0); float values are stored unchanged. False on a write
// error or when the file would grow past the 4 GiB that RIFF sizes can describe.
bool WavWrite(WavWriter* w, const float* samples, size_t frames, double full_scale,
              std::string* error);
// Declares everything written so far in the header (and hands it all to the system), so that
// the file stays readable if the program dies; for raw output only the latter.
bool WavUpdateHeader(WavWriter* w, std::string* error);
// Writes the sizes into the header and closes the file.
bool WavFinish(WavWriter* w, std::string* error);
// Closes the file after a failure and removes it when it is a plain file.
void WavAbandon(WavWriter* w);

struct WavReader {
  FILE* file = nullptr;
  WavFormat format;
  bool raw = false;     // standard input: read to its end
  uint64_t frames = 0;  // sample points the data chunk holds (raw: UINT64_MAX)
  uint64_t frames_left = 0;
};

// Opens a file and checks its header: RIFF/WAVE, a 'fmt ' chunk of PCM 16 or 24 or float 32
// (plain or extensible) and a 'data' chunk. False with a message that says what is wrong.
bool WavOpen(const std::string& path, WavReader* r, std::string* error);
// Raw samples of `format` from standard input.
void WavOpenStdin(const WavFormat& format, WavReader* r);
// Reads up to `frames` sample points as floats (PCM: s / 2^15 or 2^23). Returns the number read,
// 0 at the end of the data; false in *ok when the file ends inside its data (or, raw, inside a
// sample point) or cannot be read.
size_t WavRead(WavReader* r, float* samples, size_t frames, bool* ok, std::string* error);
void WavClose(WavReader* r);

}  // namespace svx::tools
