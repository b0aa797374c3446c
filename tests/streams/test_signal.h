// The signal the writer peer sends: every sample point carries its own running number, so a
// reader can tell whether each point arrived once, in order and whole. Values stay below 2^24,
// where floats are exact.
#pragma once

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
  return ci;
}

}  // namespace svx::test
