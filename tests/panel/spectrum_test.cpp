// The spectrum: window, transforms and dB levels against known signals and a direct transform.
#include "spectrum.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace svx {
namespace {

constexpr int N = kSpectrumLength;
constexpr double kPi = 3.141592653589793;

// Levels of 1024 values as the display computes them: window, real transform, dB.
std::vector<double> Levels(const std::vector<float>& x, double range) {
  std::vector<float> re(x), im(N, 0.0f);
  HannWindow(re.data(), N);
  RealFFT(N, re.data(), im.data());
  std::vector<double> level(kSpectrumBins);
  SpectrumLevelsDb(re.data(), im.data(), range, level.data());
  return level;
}

std::vector<float> Sine(double amplitude, double bin) {
  std::vector<float> x(N);
  for (int t = 0; t < N; ++t)
    x[t] = static_cast<float>(amplitude * std::sin(2 * kPi * bin * t / N));
  return x;
}

TEST(Spectrum, KnownSignalsReadTheirLevels) {
  const double R = 2.5;  // full scale other than 1, so that the scaling to it shows
  struct Case {
    const char* name;
    std::vector<float> x;
    int bin;
    double db, tolerance;
  } cases[] = {
      {"constant R/2 at bin 0", std::vector<float>(N, static_cast<float>(R / 2)), 0, 0.0, 0.01},
      {"constant R/2 leaks into bin 1", std::vector<float>(N, static_cast<float>(R / 2)), 1, -6.02,
       0.05},
      {"full-scale sine at bin 12", Sine(R, 12), 12, 0.0, 0.01},
      {"its neighbour 11", Sine(R, 12), 11, -6.02, 0.05},
      {"its neighbour 13", Sine(R, 12), 13, -6.02, 0.05},
      {"sine of R/10", Sine(R / 10, 12), 12, -20.0, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(Levels(c.x, R)[c.bin], c.db, c.tolerance);
  }
  const std::vector<double> constant = Levels(std::vector<float>(N, static_cast<float>(R / 2)), R);
  for (int k = 2; k < kSpectrumBins; ++k) EXPECT_LT(constant[k], -65.0) << k;
}

TEST(Spectrum, WindowIsSymmetricHann) {
  std::vector<float> w(N, 1.0f);
  HannWindow(w.data(), N);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_NEAR(w[N - 1], 0.0f, 1e-6);
  // The phase is summed in float: over 1023 steps it drifts by some 3e-5 radians.
  for (int i = 0; i < N; ++i) {
    ASSERT_NEAR(w[i], 0.5 - 0.5 * std::cos(2 * kPi * i / (N - 1)), 3e-5) << i;
    ASSERT_NEAR(w[i], w[N - 1 - i], 3e-5) << i;
  }
}

// Both transforms against a direct transform in double precision, over all n bins of random
// input. Single-precision rounding grows with n: at 1024 points the errors are some 1.4e-4 on bins
// of magnitude up to about 50.
TEST(Spectrum, TransformsMatchADirectOne) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int n : {4, 8, 64, N}) {
    SCOPED_TRACE(n);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    std::vector<float> re(x), im(n, 0.0f), cre(x), cim(n, 0.0f);
    RealFFT(n, re.data(), im.data());
    ComplexFFT(n, cre.data(), cim.data());
    const double tolerance = 4e-7 * n;
    for (int k = 0; k < n; ++k) {
      std::complex<double> want = 0;
      for (int t = 0; t < n; ++t) want += double{x[t]} * std::polar(1.0, -2 * kPi * k * t / n);
      ASSERT_NEAR(re[k], want.real(), tolerance) << k;
      ASSERT_NEAR(im[k], want.imag(), tolerance) << k;
      ASSERT_NEAR(cre[k], want.real(), tolerance) << k;
      ASSERT_NEAR(cim[k], want.imag(), tolerance) << k;
    }
  }
}

TEST(Spectrum, ComplexTransformOfAnImpulseIsFlat) {
  for (int n : {2, 16, N}) {
    std::vector<float> re(n, 0.0f), im(n, 0.0f);
    re[0] = 1;
    ComplexFFT(n, re.data(), im.data());
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(re[k], 1.0f) << n << " " << k;
      ASSERT_EQ(im[k], 0.0f) << n << " " << k;
    }
  }
}

// Silence has no finite level: every bin is minus infinity, and no floating-point error is raised.
TEST(Spectrum, ZerosGiveSilentBinsWithoutAnError) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const std::vector<double> level = Levels(std::vector<float>(N, 0.0f), 1.0);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
  for (int k = 0; k < kSpectrumBins; ++k) {
    ASSERT_TRUE(std::isinf(level[k]) && level[k] < 0) << k;
  }
}

// The newest 1024 points of the first channel, around the ring's end, whatever position and
// channel count another process left in the buffer.
TEST(Spectrum, StreamSpectrumReadsTheNewestPointsOfTheRing) {
  auto b = std::make_unique<SVX_StreamBuffer>();
  const int32_t nc = 3;
  const int32_t L = nc * (SVX_RING_FLOATS / nc);
  // The write position 100 points past the ring's start: the window wraps at L.
  b->iWriteIndex = 100 * nc;
  std::vector<float> x = Sine(0.5, 20.5);
  for (int i = 0; i < N; ++i) {
    int32_t pos = (100 - N + i) * nc;
    if (pos < 0) pos += L;
    b->ring[pos] = x[i];
    b->ring[pos + 1] = 99.0f;  // other channels must not leak in
  }
  double got[kSpectrumBins];
  ASSERT_TRUE(StreamSpectrum(*b, nc, 0.5, got));
  const std::vector<double> want = Levels(x, 0.5);
  for (int k = 0; k < kSpectrumBins; ++k) ASSERT_DOUBLE_EQ(got[k], want[k]) << k;

  for (int32_t channels : {0, -1, SVX_RING_FLOATS + 1, INT32_MIN}) {
    EXPECT_FALSE(StreamSpectrum(*b, channels, 1.0, got)) << channels;
  }
  for (int32_t write : {-1, L, L - 1, SVX_RING_FLOATS, INT32_MAX, INT32_MIN}) {
    b->iWriteIndex = write;
    EXPECT_TRUE(StreamSpectrum(*b, nc, 1.0, got)) << write;
    EXPECT_TRUE(StreamSpectrum(*b, SVX_RING_FLOATS, 1.0, got)) << write;
  }
}

}  // namespace
}  // namespace svx
