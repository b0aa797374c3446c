// The integer rate the player's output is opened with, from a stream's double rate.
#pragma once

#include <cstdint>

namespace svx::winamp {

// A rate taken from shared memory becomes an int32 without leaving its range; not-a-number is 0.
inline int32_t RateToInt(double rate) {
  if (!(rate == rate)) return 0;
  if (rate >= 2147483647.0) return INT32_MAX;
  if (rate <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rate);
}

// A rate close to a standard one becomes that one; any other is rounded (+0.499, truncated).
inline int32_t SnapSampleRate(double rate) {
  struct Window {
    double from, to;
    int32_t rate;
  };
  static constexpr Window kWindows[] = {
      {5400, 5600, 5512},    {10900, 11100, 11025}, {22000, 22100, 22050}, {31950, 32050, 32000},
      {44000, 44200, 44100}, {47800, 48200, 48000}, {95800, 96200, 96000}, {191500, 192500, 192000},
  };
  for (const Window& w : kWindows) {
    if (rate >= w.from && rate <= w.to) return w.rate;
  }
  return RateToInt(rate + 0.499);
}

}  // namespace svx::winamp
