// Float-to-pixel conversions for values that come from shared memory: any float, NaN included,
// lands on a pixel without overflowing the integer conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace svx {

// trunc(v) clamped to [lo, hi]; NaN gives `if_nan`.
inline int32_t ClampedPixel(double v, int32_t lo, int32_t hi, int32_t if_nan) {
  if (std::isnan(v)) return if_nan;
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}

// trunc(v) for a text, saturated at the int32 range; NaN gives 0.
inline int32_t SaturatedInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= INT32_MIN) return INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace svx
