// Positional rules of the sample ring, shared by writer and readers. Positions count floats.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// Used ring length L for n channels: 262144 for 1, 2, 4 channels, 262143 for 3. A channel count
// that cannot be used (below 1 or beyond the ring) gives 0.
inline int32_t UsedLength(int32_t n) {
  return (n >= 1 && n <= SVX_RING_FLOATS) ? n * (SVX_RING_FLOATS / n) : 0;
}

// Distance from a to b modulo L, in 0..L-1.
inline int32_t Distance(int32_t a, int32_t b, int32_t L) {
  int64_t d = static_cast<int64_t>(b) - a;
  if (d >= 0 && d < L) return static_cast<int32_t>(d);  // both inside the ring: no division
  if (d < 0 && d >= -static_cast<int64_t>(L)) return static_cast<int32_t>(d + L);
  d %= L;
  return static_cast<int32_t>(d < 0 ? d + L : d);
}

// A position read from shared memory, made safe to index with: a point that would reach past
// the used ring (only after another process wrote nonsense) starts at 0 instead.
inline int32_t SafePosition(int32_t p, int32_t n, int32_t L) {
  return (p >= 0 && p <= L - n) ? p : 0;
}

// The next point's position: wraps to 0 where a point would no longer fit before L.
inline int32_t Advance(int32_t p, int32_t n, int32_t L) {
  p += n;
  return p > L - n ? 0 : p;
}

// True when `count` sample points of n channels can never be read or written at once: the
// writer always leaves one float between itself and the slowest reader. Only for the counts a
// writer can open with (1..4); another count in the entry is one a writer's open will replace
// (kept from an earlier stream, or half-read), and a read waits for that.
inline bool NeverFitsInRing(int32_t count, int32_t n) {
  return n >= 1 && n <= 4 && count > (UsedLength(n) - 1) / n;
}

inline int32_t SegmentOf(int32_t p) { return p / SVX_SEGMENT_FLOATS; }

}  // namespace svx
