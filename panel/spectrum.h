// The spectrum behind the panel's spectrum display: Hann window, radix-2 FFT of complex and of
// real input, in single precision; levels in dB relative to full scale.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

inline constexpr int kSpectrumLength = 1024;  // transform length
inline constexpr int kSpectrumBins = kSpectrumLength / 2;

// Multiplies count values in place by the symmetric Hann window.
void HannWindow(float* values, int count);
// In-place forward transform of n complex values (n a power of two, at least 2).
void ComplexFFT(int n, float* re, float* im);
// In-place forward transform of n real values given in re (n a power of two, at least 4); im is
// output only. Afterwards re[k], im[k] hold X[k] for k = 0 to n - 1, not normalised.
void RealFFT(int n, float* re, float* im);

// 20 log10 of each bin's magnitude, scaled so that a sine of amplitude `range` centred on a bin
// reads 0 dB. A bin of zero magnitude gives minus infinity.
void SpectrumLevelsDb(const float* re, const float* im, double range, double* level);

// Levels of the newest 1024 sample points of the first channel ending at the stream's write
// position. False, with nothing computed, when the channel count gives no usable ring.
bool StreamSpectrum(const SVX_StreamBuffer& stream, int32_t channels, double range,
                    double level[kSpectrumBins]);

}  // namespace svx
