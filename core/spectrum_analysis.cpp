// Single-precision transforms: every butterfly and stored value is rounded to float, the window's
// phase is accumulated in float, the dB scaling is done in double.
#include "spectrum_analysis.h"

#include <cmath>

namespace svx {
namespace {

constexpr double kPi = 3.141592653589793;

int Log2(int n) {
  int m = 0;
  for (int k = n; k > 1; k /= 2) ++m;
  return m;
}

// One butterfly between i and i + half with the twiddle (ur, ui).
inline void Butterfly(float* re, float* im, int i, int ip, float ur, float ui) {
  float tr = re[ip] * ur - im[ip] * ui;
  float ti = re[ip] * ui + im[ip] * ur;
  re[ip] = re[i] - tr;
  im[ip] = im[i] - ti;
  re[i] = re[i] + tr;
  im[i] = im[i] + ti;
}

inline void Rotate(float* ur, float* ui, float sr, float si) {
  float old = *ur;
  *ur = old * sr - *ui * si;
  *ui = old * si + *ui * sr;
}

}  // namespace

void HannWindow(float* values, int count) {
  if (count < 2) return;
  const float step = static_cast<float>(2 * kPi / (count - 1));
  float phase = 0;
  for (int i = 0; i < count; ++i) {
    values[i] = static_cast<float>(0.5 - 0.5 * std::cos(phase)) * values[i];
    phase += step;
  }
}

void ComplexFFT(int n, float* re, float* im) {
  const int m = Log2(n);
  // Bit-reversal reordering.
  int j = n / 2;
  for (int i = 1; i <= n - 2; ++i) {
    if (i < j) {
      float t = re[i];
      re[i] = re[j];
      re[j] = t;
      t = im[i];
      im[i] = im[j];
      im[j] = t;
    }
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
  for (int s = 1; s <= m; ++s) {
    const int le = 1 << s, half = le / 2;
    float ur = 1, ui = 0;
    const float sr = static_cast<float>(std::cos(kPi / half));
    const float si = static_cast<float>(-std::sin(kPi / half));
    for (int jj = 1; jj <= half; ++jj) {
      for (int i = jj - 1; i <= n - 1; i += le) Butterfly(re, im, i, i + half, ur, ui);
      Rotate(&ur, &ui, sr, si);
    }
  }
}

void RealFFT(int n, float* re, float* im) {
  const int h = n / 2;
  // Even samples become the real parts, odd ones the imaginary parts of n/2 complex values.
  for (int i = 0; i < h; ++i) {
    re[i] = re[2 * i];
    im[i] = re[2 * i + 1];
  }
  ComplexFFT(h, re, im);
  // Even/odd decomposition into the upper half.
  for (int i = 1; i < n / 4; ++i) {
    const int a = h - i, b = i + h, c = a + h;
    re[b] = (im[i] + im[a]) * 0.5f;
    re[c] = re[b];
    im[b] = -(re[i] - re[a]) * 0.5f;
    im[c] = -im[b];
    re[i] = (re[i] + re[a]) * 0.5f;
    re[a] = re[i];
    im[i] = (im[i] - im[a]) * 0.5f;
    im[a] = -im[i];
  }
  re[3 * n / 4] = im[n / 4];
  re[h] = im[0];
  im[3 * n / 4] = 0;
  im[h] = 0;
  im[n / 4] = 0;
  im[0] = 0;
  // The last stage of a full-length transform: one butterfly per twiddle.
  float ur = 1, ui = 0;
  const float sr = static_cast<float>(std::cos(kPi / h));
  const float si = static_cast<float>(-std::sin(kPi / h));
  for (int jj = 1; jj <= h; ++jj) {
    Butterfly(re, im, jj - 1, jj - 1 + h, ur, ui);
    Rotate(&ur, &ui, sr, si);
  }
}

void SpectrumLevelsDb(int n, const float* re, const float* im, double range, double* level) {
  // 2 for the one-sided spectrum times 2 for the window's mean of 0.5.
  const double scale = 4.0 / (n * range);
  for (int k = 0; k < n / 2; ++k) {
    const double r = re[k], i = im[k];
    const double magnitude = std::sqrt(r * r + i * i) * scale;
    // log10(0) is minus infinity without a domain error; the display draws it at the bottom.
    level[k] = magnitude > 0 ? 20.0 * std::log10(magnitude) : -INFINITY;
  }
}

}  // namespace svx
