// Spectrum analysis shared by the control panel and the tools: Hann window, radix-2 FFT of
// complex and of real input, in single precision; levels in dB relative to full scale.
#pragma once

namespace svx {

// Multiplies count values in place by the symmetric Hann window.
void HannWindow(float* values, int count);
// In-place forward transform of n complex values (n a power of two, at least 2).
void ComplexFFT(int n, float* re, float* im);
// In-place forward transform of n real values given in re (n a power of two, at least 4); im is
// output only. Afterwards re[k], im[k] hold X[k] for k = 0 to n - 1, not normalised.
void RealFFT(int n, float* re, float* im);

// 20 log10 of the magnitude of bins 0 to n/2 - 1 of an n-point transform of Hann-windowed input,
// scaled so that a sine of amplitude `range` centred on a bin reads 0 dB. A bin of zero
// magnitude gives minus infinity.
void SpectrumLevelsDb(int n, const float* re, const float* im, double range, double* level);

}  // namespace svx
