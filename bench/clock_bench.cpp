// How well the driver's clock keeps time, measured from a host's side: the mean period between
// buffer switches against the nominal one, the spread of single periods, the catch-up after a
// host callback that stalls, and how long a stop takes. Figures are printed as ratios.
//   clock_bench [periods]   (default 400 per configuration)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "com_server.h"
#include "driver_clsid.h"
#include "gateway_driver.h"
#include "os.h"
#include "thread.h"

using namespace svx;
using namespace svx::asio;

namespace {

std::vector<int64_t> g_stamps;
std::atomic<int> g_count{0};
std::atomic<int> g_stall_at{-1};
int g_stall_ms = 0;

void OnSwitch() {
  int k = g_count.load(std::memory_order_relaxed);
  if (k < static_cast<int>(g_stamps.size())) g_stamps[k] = os::PerformanceCounter();
  if (k == g_stall_at.load(std::memory_order_relaxed)) os::SleepMs(g_stall_ms);
  g_count.store(k + 1, std::memory_order_release);
}
void Switch(int32_t, AsioBool) { OnSwitch(); }
void RateChanged(AsioSampleRate) {}
int32_t Message(int32_t, int32_t, void*, double*) { return 0; }
AsioCallbacks g_callbacks = {Switch, RateChanged, Message, nullptr};

IAsio* NewDriver() {
  com::IClassFactory* f = nullptr;
  void* out = nullptr;
  DllGetClassObject(&kDriverClassId, &com::kIidClassFactory, reinterpret_cast<void**>(&f));
  if (!f) return nullptr;
  f->CreateInstance(nullptr, &kDriverClassId, &out);
  f->Release();
  return static_cast<IAsio*>(out);
}

// Runs `periods` switches; returns the switch times in seconds from the first.
std::vector<double> Run(IAsio* d, int32_t frames, double rate, int periods, int stall_at,
                        int stall_ms) {
  AsioBufferInfo infos[2] = {{1, 0, {}}, {1, 1, {}}};
  d->setSampleRate(rate);
  d->createBuffers(infos, 2, frames, &g_callbacks);
  g_stamps.assign(periods, 0);
  g_count = 0;
  g_stall_ms = stall_ms;
  g_stall_at = stall_at;
  d->start();
  while (g_count.load(std::memory_order_acquire) < periods) os::SleepMs(5);
  d->stop();
  d->disposeBuffers();
  double f = static_cast<double>(os::PerformanceFrequency());
  std::vector<double> t(periods);
  for (int k = 0; k < periods; ++k) t[k] = static_cast<double>(g_stamps[k] - g_stamps[0]) / f;
  return t;
}

void Accuracy(IAsio* d, int32_t frames, double rate, int periods) {
  double nominal = frames / rate;
  std::vector<double> t = Run(d, frames, rate, periods, -1, 0);
  std::vector<double> p;
  for (int k = 1; k < periods; ++k) p.push_back(t[k] - t[k - 1]);
  double mean = t.back() / (periods - 1);
  double var = 0;
  for (double x : p) var += (x - mean) * (x - mean);
  double sd = std::sqrt(var / p.size());
  auto [mn, mx] = std::minmax_element(p.begin(), p.end());
  // The sleeps are whole milliseconds and a tenth of the drift steers them, so the first tens of
  // periods run a few milliseconds ahead once; the mean from period 20 on shows the pace after.
  const int settle = 20;
  double settled = (t.back() - t[settle]) / (periods - 1 - settle);
  std::printf("%5d frames at %6.0f Hz (nominal %.3f ms), %d periods: mean/nominal %.5f "
              "(goal within 0.001), from period %d on %.5f, spread sd/nominal %.3f, "
              "min/nominal %.3f, max/nominal %.3f\n",
              frames, rate, nominal * 1e3, periods, mean / nominal, settle, settled / nominal,
              sd / nominal, *mn / nominal, *mx / nominal);
}

void CatchUp(IAsio* d, int stall_ms) {
  const int32_t frames = 1024;
  const double rate = 44100.0, nominal = frames / rate;
  const int periods = 200, stall_at = 20;
  std::vector<double> t = Run(d, frames, rate, periods, stall_at, stall_ms);
  // Lateness of each switch against the nominal grid through the first one.
  int caught = -1;
  for (int k = stall_at + 1; k < periods; ++k) {
    if (std::fabs(t[k] - k * nominal) < nominal) {
      caught = k - stall_at;
      break;
    }
  }
  double behind = t[stall_at + 1] - (stall_at + 1) * nominal;
  std::printf("catch-up after one %d ms host callback (%.1f nominal periods): behind by "
              "%.2f periods right after, back within one period after %d periods; "
              "end of run %.4f of the nominal time\n",
              stall_ms, stall_ms / 1e3 / nominal, behind / nominal, caught,
              t.back() / ((periods - 1) * nominal));
}

void StopTime(IAsio* d, int stops) {
  const double nominal = 1024 / 44100.0;
  AsioBufferInfo infos[1] = {{1, 0, {}}};
  d->setSampleRate(44100.0);
  d->createBuffers(infos, 1, 1024, &g_callbacks);
  g_stamps.assign(1, 0);
  double f = static_cast<double>(os::PerformanceFrequency()), sum = 0, worst = 0;
  for (int i = 0; i < stops; ++i) {
    g_count = 0;
    d->start();
    int wait_for = 2 + i % 3;
    while (g_count.load(std::memory_order_acquire) < wait_for) os::SleepMs(1);
    os::SleepMs(i * 7 % 23);  // stop at different points of the period
    int64_t a = os::PerformanceCounter();
    d->stop();
    double s = static_cast<double>(os::PerformanceCounter() - a) / f;
    sum += s;
    worst = std::max(worst, s);
  }
  d->disposeBuffers();
  std::printf("stop while clocking, %d stops: mean %.3f, worst %.3f nominal periods "
              "(%.2f ms, %.2f ms)\n",
              stops, sum / stops / nominal, worst / nominal, sum / stops * 1e3, worst * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  int periods = argc > 1 ? std::atoi(argv[1]) : 400;
  if (periods < 10) periods = 10;
  IAsio* d = NewDriver();
  if (!d) {
    std::printf("no driver\n");
    return 1;
  }
  d->init(nullptr);
  Accuracy(d, 1024, 44100.0, periods);
  Accuracy(d, 256, 48000.0, periods * 4);
  Accuracy(d, 4096, 96000.0, periods / 4);
  CatchUp(d, 100);
  CatchUp(d, 1000);
  StopTime(d, 20);
  d->Release();
  return 0;
}
