// The signal the writer peer sends: every sample point carries its own running number, so a
// reader can tell whether each point arrived once, in order and whole. Values stay below 2^24,
// where floats are exact.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sonvexa.h"

namespace svx::test {

constexpr int64_t kCounterWrap = int64_t{1} << 21;  // * 4 + channel stays below 2^24
constexpr double kSignalRate = 48000.0;
constexpr uint32_t kSignalValidity =
    SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_CALIBRATED_RATE | SVX_CHUNK_VALID_TIME;

// Channel c of point number k.
inline float SignalValue(int64_t k, int c) {
  return static_cast<float>((k % kCounterWrap) * 4 + c);
}

// The writer's record for a block whose first point is number k.
inline SVX_ChunkInfo SignalChunk(int64_t k, int32_t points, int32_t channels) {
  SVX_ChunkInfo ci;
  memset(&ci, 0, sizeof(ci));
  ci.iStructSize = sizeof(SVX_ChunkInfo);
  ci.iValidity = kSignalValidity;
  ci.nPointsInChunk = points;
  ci.nChannelsPerPoint = channels;
  ci.nTotalPoints = k;
  ci.dSampleRate = kSignalRate;
  ci.dValueRange = static_cast<double>(kCounterWrap * 4);
  ci.dRelativeTime = static_cast<double>(k) / kSignalRate;
  ci.dLatitude = SVX_NO_POSITION;
  ci.dLongitude = -99.999999;
  // Every other byte differs from block to block too, so that a record that comes through
  // shifted, cut or from the wrong block shows in a byte-for-byte comparison.
  ci.dRadioFrequency = 7.1e6 + static_cast<double>(k);
  ci.dAltitude = static_cast<double>(k % 9973);
  ci.dSpeed = static_cast<double>(points) / 8.0;
  for (size_t i = 0; i < sizeof(ci.reserved1); ++i) ci.reserved1[i] = static_cast<uint8_t>(k + i);
  for (size_t i = 0; i < sizeof(ci.reserved2); ++i)
    ci.reserved2[i] = static_cast<uint8_t>(~(k + i));
  for (size_t i = 0; i < sizeof(ci.reserved3); ++i)
    ci.reserved3[i] = static_cast<uint8_t>(k * 3 + i);
  if constexpr (LDBL_MANT_DIG == 64) {  // the x87 format the record stores
    long double unix_time = 1.7e9L + static_cast<long double>(k) / kSignalRate;
    memcpy(ci.xUnixTime, &unix_time, sizeof(ci.xUnixTime));
  }
  return ci;
}

// What a record handed to a reader whose read begins at point k turns out to be. The reader's
// copy is the writer's record of the block that began at point kb (its radio frequency says
// which), moved to k. Torn: its bytes do not all come from that one block; wrong: whole, but it
// does not describe point k (another block's, or a lap old).
enum class RecordVerdict { kOwn, kWrong, kTorn };

inline RecordVerdict JudgeRecord(const SVX_ChunkInfo& got, int64_t k) {
  const double key = got.dRadioFrequency - 7.1e6;
  if (!(key >= 0 && key < 9.0e15)) return RecordVerdict::kTorn;
  const int64_t kb = static_cast<int64_t>(std::llround(key));
  const SVX_ChunkInfo want = SignalChunk(kb, 0, 0);
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&got);
  const uint8_t* w = reinterpret_cast<const uint8_t*>(&want);
  // The bytes the reader's copy keeps as the writer stored them (not the counts, the counter,
  // the times or dSpeed, which depends on the writer's block size).
  const struct { size_t from, to; } kept[] = {{0, 8}, {24, 32}, {40, 176}, {194, 240}, {248, 256}};
  for (const auto& r : kept) {
    if (memcmp(g + r.from, w + r.from, r.to - r.from) != 0) return RecordVerdict::kTorn;
  }
  const int64_t moved = got.nTotalPoints - kb;
  const double t = static_cast<double>(kb + moved) / kSignalRate;
  if (std::fabs(got.dRelativeTime - t) > 1e-6) return RecordVerdict::kTorn;
  return got.nTotalPoints == k ? RecordVerdict::kOwn : RecordVerdict::kWrong;
}

}  // namespace svx::test
