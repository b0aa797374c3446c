// The peers of the network tests, loading the library like any program:
//   rtp_peer write LIB STREAM SECONDS BLOCK fine|grid PPM [TIMES]
//     a writer paced by the clock (PPM parts per million fast) of a signal that tells every
//     point apart, each block with a record of its own; TIMES gets "block counter" lines.
//   rtp_peer read LIB STREAM POINTS BLOCK OUT READY [SECONDS]
//     a reader of POINTS points in reads of BLOCK: OUT.raw the floats, OUT.rec one line per read
//     with every field of its record, OUT.times "read counter" lines; READY is made once open.
// grid: every value lies on the 24-bit grid, so L24 carries it exactly; fine: any float.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "chunk_info.h"
#include "os.h"
#include "thread.h"

namespace {

using namespace svx;

constexpr int32_t kChannels = 2;
constexpr double kRate = 48000;

// Point k, channel c: a 24-bit code spread over the whole range.
int32_t Code(int64_t k, int c) {
  uint64_t h = static_cast<uint64_t>(k) * 2654435761u + static_cast<uint64_t>(c) * 40503u;
  return static_cast<int32_t>(h % 16777216u) - 8388608;
}

float Value(int64_t k, int c, bool fine) {
  float v = static_cast<float>(Code(k, c) / 8388608.0);
  // Lower bits too: a payload that keeps only 24 bits loses them.
  if (fine) v += static_cast<float>(((k * 7 + c) % 251) * 1e-9);
  return v;
}

SVX_ChunkInfo Record(int64_t k, int32_t points, int64_t block) {
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  ci.iValidity = SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_VALID_TIME | SVX_CHUNK_CALIBRATED_RATE;
  ci.nPointsInChunk = points;
  ci.nChannelsPerPoint = kChannels;
  ci.nTotalPoints = k;
  ci.dSampleRate = kRate;
  ci.dRadioFrequency = 77500.0 + static_cast<double>(block);
  ci.dValueRange = 1.0;
  ci.dRelativeTime = k / kRate;
  SetUnixTime(&ci, 1.7e9 + k / kRate);
  ci.dLatitude = 50.0 + block * 1e-6;
  ci.dLongitude = 8.25;
  ci.dAltitude = 100.0 + static_cast<double>(block % 97);
  ci.dSpeed = 0.5;
  for (size_t i = 0; i < sizeof(ci.reserved1); ++i)
    ci.reserved1[i] = static_cast<uint8_t>(block + i);
  for (size_t i = 0; i < sizeof(ci.reserved2); ++i)
    ci.reserved2[i] = static_cast<uint8_t>(~(block + i));
  return ci;
}

double Now() {
  return static_cast<double>(os::PerformanceCounter()) / os::PerformanceFrequency();
}

int Write(int argc, char** argv) {
  LibraryBinding b;
  Binding_Init(&b);
  if (Binding_Load(&b, argv[2]) != 0) return fprintf(stderr, "cannot load %s\n", argv[2]), 1;
  const double seconds = atof(argv[4]);
  const int32_t block = atoi(argv[5]);
  const bool fine = strcmp(argv[6], "fine") == 0;
  const double pace = kRate * (1.0 + atof(argv[7]) / 1e6);
  FILE* times = argc > 8 ? fopen(argv[8], "w") : nullptr;
  int32_t h = Binding_OpenAudioOutput(&b, argv[3], "rtp test writer", kRate, kChannels, 500, 0);
  if (h < 0) return fprintf(stderr, "open %d\n", h), 1;
  const int64_t total = std::llround(seconds * kRate);
  std::vector<float> s(static_cast<size_t>(block) * kChannels);
  const double start = Now();
  int64_t k = 0, n = 0;
  while (k < total) {
    const int32_t points = static_cast<int32_t>(std::min<int64_t>(block, total - k));
    const double due = start + k / pace;
    for (double left = due - Now(); left > 0; left = due - Now())
      os::SleepMs(left > 0.002 ? static_cast<int32_t>(left * 1000) : 0);
    for (int32_t i = 0; i < points; ++i)
      for (int c = 0; c < kChannels; ++c) s[i * kChannels + c] = Value(k + i, c, fine);
    SVX_ChunkInfo ci = Record(k, points, n);
    if (times) fprintf(times, "%" PRId64 " %.9f\n", k, Now());
    int32_t r = Binding_WriteOutputSamplePoints(&b, s.data(), points, kChannels, 2000, &ci, nullptr);
    if (r < 0) return fprintf(stderr, "write %d\n", r), 1;
    k += points;
    ++n;
  }
  if (times) fclose(times);
  Binding_CloseAudioOutput(&b);
  Binding_Release(&b);
  printf("wrote %" PRId64 "\n", k);
  return 0;
}

int Read(int argc, char** argv) {
  LibraryBinding b;
  Binding_Init(&b);
  if (Binding_Load(&b, argv[2]) != 0) return fprintf(stderr, "cannot load %s\n", argv[2]), 1;
  const int64_t points = atoll(argv[4]);
  const int32_t block = atoi(argv[5]);
  const std::string out = argv[6];
  const double limit = argc > 8 ? atof(argv[8]) : 60;
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  double rate = 0;
  int32_t h = Binding_OpenAudioInput(&b, argv[3], "rtp test reader", -1, &rate, kChannels, 200, 0, &ci);
  if (h < 0) return fprintf(stderr, "open %d\n", h), 1;
  FILE* ready = fopen(argv[7], "w");
  if (ready) fclose(ready);
  FILE* raw = fopen((out + ".raw").c_str(), "wb");
  FILE* rec = fopen((out + ".rec").c_str(), "w");
  FILE* times = fopen((out + ".times").c_str(), "w");
  if (!raw || !rec || !times) return fprintf(stderr, "cannot write %s.*\n", out.c_str()), 1;
  std::vector<float> s(static_cast<size_t>(block) * kChannels);
  const double start = Now();
  int64_t k = 0;
  while (k < points && Now() - start < limit) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(block, points - k));
    PrepareChunkInfo(&ci);
    int32_t got = Binding_ReadInputSamplePoints(&b, s.data(), want, kChannels, 200, &ci, nullptr);
    if (got < 0) return fprintf(stderr, "read %d\n", got), 1;
    if (got == 0) continue;
    fprintf(times, "%" PRId64 " %.9f\n", k, Now());
    fwrite(s.data(), sizeof(float), static_cast<size_t>(got) * kChannels, raw);
    fprintf(rec, "%" PRId64 " size=%d valid=%u points=%d channels=%d total=%" PRId64
            " rate=%a radio=%a range=%a rel=%a lat=%a lon=%a alt=%a speed=%a unix=",
            k, ci.iStructSize, ci.iValidity, ci.nPointsInChunk, ci.nChannelsPerPoint,
            ci.nTotalPoints, ci.dSampleRate, ci.dRadioFrequency, ci.dValueRange, ci.dRelativeTime,
            ci.dLatitude, ci.dLongitude, ci.dAltitude, ci.dSpeed);
    for (uint8_t x : ci.xUnixTime) fprintf(rec, "%02x", x);
    fprintf(rec, " reserved=");
    for (uint8_t x : ci.reserved1) fprintf(rec, "%02x", x);
    for (uint8_t x : ci.reserved2) fprintf(rec, "%02x", x);
    for (uint8_t x : ci.reserved3) fprintf(rec, "%02x", x);
    fprintf(rec, "\n");
    k += got;
  }
  fclose(raw);
  fclose(rec);
  fclose(times);
  Binding_CloseAudioInput(&b);
  Binding_Release(&b);
  printf("read %" PRId64 "\n", k);
  return k == points ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 8 && strcmp(argv[1], "write") == 0) return Write(argc, argv);
  if (argc >= 8 && strcmp(argv[1], "read") == 0) return Read(argc, argv);
  fprintf(stderr, "usage: see the top of rtp_peer.cpp\n");
  return 2;
}
