// The spectrum behind the panel's spectrum display: the shared analysis (Hann window, radix-2 FFT
// in single precision, levels in dB relative to full scale) at the panel's transform length.
#pragma once

#include <cstdint>

#include "sonvexa.h"
#include "spectrum_analysis.h"

namespace svx {

inline constexpr int kSpectrumLength = 1024;  // transform length
inline constexpr int kSpectrumBins = kSpectrumLength / 2;

// The levels of a transform of the panel's length.
inline void SpectrumLevelsDb(const float* re, const float* im, double range, double* level) {
  SpectrumLevelsDb(kSpectrumLength, re, im, range, level);
}

// Levels of the newest 1024 sample points of the first channel ending at the stream's write
// position. False, with nothing computed, when the channel count gives no usable ring.
bool StreamSpectrum(const SVX_StreamBuffer& stream, int32_t channels, double range,
                    double level[kSpectrumBins]);

}  // namespace svx
