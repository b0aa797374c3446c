// The panel's spectrum display reads the newest points of its stream view; the analysis itself
// (window, transforms, levels) is core/spectrum_analysis.cpp, shared with the tools.
#include "spectrum.h"

#include <cmath>

#include "ring_position.h"
#include "shared_access.h"

namespace svx {

bool StreamSpectrum(const SVX_StreamBuffer& stream, int32_t channels, double range,
                    double level[kSpectrumBins]) {
  const int32_t L = UsedLength(channels);
  if (L == 0) return false;
  const int32_t write = SafePosition(LoadAcquire(stream.iWriteIndex), channels, L);
  // The first point of the newest 1024: 1024 points back from the write position, around the ring.
  const int64_t back = int64_t{kSpectrumLength} * channels % L;
  int32_t idx = SafePosition(Distance(static_cast<int32_t>(back), write, L), channels, L);
  float re[kSpectrumLength], im[kSpectrumLength];
  for (int i = 0; i < kSpectrumLength; ++i) {
    re[i] = stream.ring[idx];
    im[i] = 0;
    idx = Advance(idx, channels, L);
  }
  HannWindow(re, kSpectrumLength);
  RealFFT(kSpectrumLength, re, im);
  SpectrumLevelsDb(re, im, range, level);
  return true;
}

}  // namespace svx
