// The panel's spectrum: time of one 1024-point real transform against the half-length complex
// transform it is built on and a full-length complex one, of the whole spectrum step of a paint,
// and the transform's error against a direct double-precision transform (counter max_err_db:
// the largest deviation of a bin above -100 dB, in dB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "spectrum.h"

namespace {

constexpr int N = svx::kSpectrumLength;
constexpr double kPi = 3.141592653589793;

std::vector<float> Signal() {
  std::vector<float> x(N);
  for (int t = 0; t < N; ++t) {
    x[t] = static_cast<float>(0.8 * std::sin(2 * kPi * 1000 * t / 48000.0) +
                              0.01 * std::sin(2 * kPi * 7777 * t / 48000.0));
  }
  return x;
}

void BM_RealFFT(benchmark::State& state) {
  const std::vector<float> x = Signal();
  float re[N], im[N];
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), re);
    svx::RealFFT(N, re, im);
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
  }
}
BENCHMARK(BM_RealFFT);

void BM_ComplexFFT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> x = Signal();
  float re[N], im[N];
  for (auto _ : state) {
    std::copy(x.begin(), x.begin() + n, re);
    std::fill(im, im + n, 0.0f);
    svx::ComplexFFT(n, re, im);
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
  }
}
BENCHMARK(BM_ComplexFFT)->Arg(N / 2)->Arg(N);

// Acquisition from the ring, window, transform and dB scaling: the spectrum display's work.
void BM_StreamSpectrum(benchmark::State& state) {
  auto b = std::make_unique<SVX_StreamBuffer>();
  const std::vector<float> x = Signal();
  for (int i = 0; i < N; ++i) b->ring[2 * i] = x[i];
  b->iWriteIndex = 2 * N;
  double level[svx::kSpectrumBins];
  for (auto _ : state) {
    svx::StreamSpectrum(*b, 2, 1.0, level);
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_StreamSpectrum);

void BM_Accuracy(benchmark::State& state) {
  std::vector<float> re = Signal(), im(N);
  svx::HannWindow(re.data(), N);
  const std::vector<float> windowed = re;
  svx::RealFFT(N, re.data(), im.data());
  double level[svx::kSpectrumBins];
  svx::SpectrumLevelsDb(re.data(), im.data(), 1.0, level);
  double worst = 0;
  for (int k = 0; k < svx::kSpectrumBins; ++k) {
    std::complex<double> s = 0;
    for (int t = 0; t < N; ++t) s += double{windowed[t]} * std::polar(1.0, -2 * kPi * k * t / N);
    const double want = 20 * std::log10(std::abs(s) * 4 / N);
    if (want > -100) worst = std::max(worst, std::fabs(level[k] - want));
  }
  for (auto _ : state) benchmark::DoNotOptimize(worst);
  state.counters["max_err_db"] = worst;
}
BENCHMARK(BM_Accuracy)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
