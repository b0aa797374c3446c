// How fast waiting sides of a stream move on, with the library's own waiting (time-outs > 0):
// - latency: a real-time 48 kHz stereo stream (blocks of 480 or 4096 points); the time from the
//   return of each write call to the return of each waiting reader's read (median, p99, max),
//   with 1 and with 17 reader processes, and the CPU all of them used as a share of one core;
// - full ring: 4096-point blocks as fast as both sides go, both waiting in the library when the
//   ring is full or empty;
// - ideal ring: the 17-reader real-time case through a ring of the same layout without the
//   library, woken once per block, as the yardstick of its CPU (both figures and their ratio).
// To judge the CPU figure: the CPU that each wait of these processes cost (a wait that blocked:
// a sleep, a wake-up, a time-out step), beside what one blocking sleep costs a program that
// does nothing else on this machine.
// The writer and the readers load the library by path: SVX_BENCH_LIBRARY names another copy
// (an older build, to compare), else in_Sonvexa.so beside this program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_os.h"
#include "library_binding.h"
#include "os.h"
#include "sonvexa.h"

namespace {

using Clock = std::chrono::steady_clock;

svx::test::StreamApi g_writer;  // the writer side, in this process
std::string g_library;
// Summary lines, printed after Google Benchmark's table.
std::map<std::string, std::string> g_summary;
// CPU (% of one core) of the real-time stream with 17 readers, by block size: through the
// library, and through the ideal ring.
std::map<int32_t, double> g_cpu_library, g_cpu_ideal;

// The least of the repetitions: other load on the machine only ever adds CPU time.
void KeepLeast(std::map<int32_t, double>* figures, int32_t points, double share) {
  auto it = figures->find(points);
  if (it == figures->end() || share < it->second) (*figures)[points] = share;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

struct Readers {
  std::vector<svx::bench::Child> children;
  std::string error;
};

// Starts `count` waiter processes on the stream and waits until every one has its slot.
bool StartReaders(Readers* r, int count, const std::string& id, int channels, int32_t points,
                  int blocks) {
  const std::string dir = svx::bench::ProgramDir();
  for (int k = 0; k < count; ++k) {
    svx::bench::Child c;
    if (!svx::bench::SpawnChild({dir + "/svx_bench_waiter", g_library, id, std::to_string(channels),
                                 std::to_string(points), std::to_string(blocks)},
                                &c)) {
      r->error = "cannot start a reader";
      return false;
    }
    r->children.push_back(c);
  }
  for (svx::bench::Child& c : r->children) {
    std::string line;
    if (!svx::bench::ReadChildLine(&c, 20000, &line) || line != "ready") {
      r->error = "reader did not start: " + line;
      return false;
    }
  }
  return true;
}

// Collects each reader's CPU seconds, blocking waits and return times; false when one failed.
bool CollectReaders(Readers* r, double* cpu, int64_t* waits,
                    std::vector<std::vector<int64_t>>* times) {
  bool ok = r->error.empty();
  for (svx::bench::Child& c : r->children) {
    std::vector<int64_t> t;
    std::string line;
    while (svx::bench::ReadChildLine(&c, 30000, &line)) {
      if (line.rfind("cpu ", 0) == 0) {
        *cpu += atof(line.c_str() + 4);
      } else if (line.rfind("waits ", 0) == 0) {
        *waits += atoll(line.c_str() + 6);
      } else if (line.rfind("t ", 0) == 0) {
        t.push_back(atoll(line.c_str() + 2));
      } else if (ok) {
        r->error = "reader said: " + line;
        ok = false;
      }
    }
    if (svx::bench::WaitChild(&c, 30000) != 0 && ok) {
      r->error = "a reader failed";
      ok = false;
    }
    times->push_back(std::move(t));
  }
  r->children.clear();
  return ok;
}

void StopReaders(Readers* r) {
  for (svx::bench::Child& c : r->children) svx::bench::WaitChild(&c, 5000);
  r->children.clear();
}

// Opens the stream as its writer and starts `count` readers on it; the writer's handle, or -1
// with the benchmark skipped and nothing left open.
int32_t OpenWithReaders(benchmark::State& state, Readers* r, int count, const std::string& id,
                        int channels, int32_t points, int blocks) {
  int32_t w = g_writer.OpenAudioOutput(id.c_str(), "benchmark", 48000.0, channels);
  if (w < 0) {
    state.SkipWithError("cannot open the stream");
    return -1;
  }
  if (!StartReaders(r, count, id, channels, points, blocks)) {
    StopReaders(r);
    g_writer.CloseAudioOutput(w);
    state.SkipWithError(r->error.c_str());
    return -1;
  }
  return w;
}

std::vector<float> Signal(int32_t points, int channels) {
  std::vector<float> v(static_cast<size_t>(points) * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.5 * std::sin(0.01 * i));
  return v;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

std::string Fixed(double v, int digits) {
  char text[32];
  snprintf(text, sizeof(text), "%.*f", digits, v);
  return text;
}

// Real-time 48 kHz stereo in blocks of range(1) points (480: every 10 ms for 3 s; 4096: every
// 85 ms for 5 s, as the test client writes).
void BM_wake_latency(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  const int32_t kPoints = static_cast<int32_t>(state.range(1));
  constexpr int kChannels = 2;
  const int kBlocks = kPoints <= 480 ? 300 : 60;
  const int64_t period_us = static_cast<int64_t>(kPoints) * 1000000 / 48000;
  const std::string id = "SvxWake" + std::to_string(readers);
  for (auto _ : state) {
    Readers r;
    int32_t w = OpenWithReaders(state, &r, readers, id, kChannels, kPoints, kBlocks);
    if (w < 0) return;
    std::vector<float> src = Signal(kPoints, kChannels);
    std::vector<int64_t> written(kBlocks);
    double cpu_begin = svx::bench::ProcessCpuSeconds();
    int64_t waits_begin = svx::bench::ProcessWaits();
    Clock::time_point begin = Clock::now();
    bool failed = false;
    for (int k = 0; k < kBlocks; ++k) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(period_us * k));
      int32_t left = g_writer.WriteOutputSamplePoints(w, src.data(), kPoints, kChannels, 1000,
                                                      nullptr, nullptr);
      written[k] = NowNs();
      if (left < 0) failed = true;
    }
    double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    double cpu = svx::bench::ProcessCpuSeconds() - cpu_begin;
    int64_t waits = svx::bench::ProcessWaits() - waits_begin;
    std::vector<std::vector<int64_t>> times;
    bool ok = CollectReaders(&r, &cpu, &waits, &times);
    g_writer.CloseAudioOutput(w);
    if (failed || !ok) {
      state.SkipWithError(failed ? "a write failed" : r.error.c_str());
      return;
    }
    std::vector<double> ms;
    for (const std::vector<int64_t>& t : times) {
      for (size_t k = 0; k < t.size() && k < written.size(); ++k) {
        // A reader may be woken before the writer's call has returned.
        ms.push_back(std::max<int64_t>(0, t[k] - written[k]) * 1e-6);
      }
    }
    state.SetIterationTime(wall);
    double median = Percentile(ms, 0.5), p99 = Percentile(ms, 0.99);
    double max = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    double share = 100.0 * cpu / wall;
    if (readers == 17) KeepLeast(&g_cpu_library, kPoints, share);
    double per_wait_us = waits > 0 ? cpu / static_cast<double>(waits) * 1e6 : 0;
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = max;
    state.counters["cpu_pct_of_core"] = share;
    state.counters["waits_per_s"] = static_cast<double>(waits) / wall;
    std::string who = std::to_string(readers) + (readers == 1 ? " reader" : " readers") +
                      ", blocks of " + std::to_string(kPoints);
    g_summary["latency " + who] = "latency from write to waiting reader, " + who + ": median " +
                                  Fixed(median, 3) + " ms, p99 " + Fixed(p99, 3) + " ms, max " +
                                  Fixed(max, 3) + " ms; CPU of the 48 kHz stereo stream " +
                                  Fixed(share, 2) + " % of one core, " +
                                  Fixed(static_cast<double>(waits) / wall, 0) +
                                  " blocking waits/s of " + Fixed(per_wait_us, 1) + " us each";
  }
}

// 4096-point stereo blocks, 2000 of them (64 MB), both sides waiting in the library.
void BM_full_ring(benchmark::State& state) {
  constexpr int kChannels = 2, kBlocks = 2000;
  constexpr int32_t kPoints = 4096;
  const std::string id = "SvxWakeFull";
  for (auto _ : state) {
    Readers r;
    int32_t w = OpenWithReaders(state, &r, 1, id, kChannels, kPoints, kBlocks);
    if (w < 0) return;
    std::vector<float> src = Signal(kPoints, kChannels);
    int64_t begin = NowNs();
    bool failed = false;
    for (int k = 0; k < kBlocks && !failed; ++k) {
      failed = g_writer.WriteOutputSamplePoints(w, src.data(), kPoints, kChannels, 1000, nullptr,
                                                nullptr) < 0;
    }
    double cpu = 0;
    int64_t waits = 0;
    std::vector<std::vector<int64_t>> times;
    bool ok = CollectReaders(&r, &cpu, &waits, &times);
    g_writer.CloseAudioOutput(w);
    if (failed || !ok || times.empty() || times[0].empty()) {
      state.SkipWithError(failed ? "a write failed" : r.error.c_str());
      return;
    }
    double seconds = static_cast<double>(times[0].back() - begin) * 1e-9;
    double bytes = static_cast<double>(kBlocks) * kPoints * kChannels * sizeof(float);
    state.SetIterationTime(seconds);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["GB_per_s"] = bytes / seconds * 1e-9;
    g_summary["throughput"] =
        "full ring through the library's own waiting: " + Fixed(bytes / seconds * 1e-9, 3) +
        " GB/s";
  }
}

// The yardstick of the real-time case: the same 17 reader processes and the same blocks through
// a ring of the stream buffer's layout without the library, whose writer wakes all readers once
// per block (one system call) and whose readers sleep until a whole block is there.
void BM_ideal_ring(benchmark::State& state) {
  constexpr int kReaders = 17, kChannels = 2;
  const int32_t kPoints = static_cast<int32_t>(state.range(0));
  const int kBlocks = kPoints <= 480 ? 300 : 60;
  const int64_t period_us = static_cast<int64_t>(kPoints) * 1000000 / 48000;
  const int32_t L = SVX_RING_FLOATS, need = kPoints * kChannels;
  const char* kObject = "SvxIdealRing";
  for (auto _ : state) {
    svx::os::SharedMemory shm;
    bool existed = false;
    if (!svx::os::SharedMemoryCreate(kObject, sizeof(SVX_StreamBuffer), &shm, &existed) ||
        existed || !svx::os::SharedMemoryMap(&shm)) {
      svx::os::SharedMemoryClose(&shm);
      state.SkipWithError("cannot create the ideal ring");
      return;
    }
    auto* b = static_cast<SVX_StreamBuffer*>(shm.view);
    Readers r;
    const std::string dir = svx::bench::ProgramDir();
    for (int k = 0; k < kReaders && r.error.empty(); ++k) {
      svx::bench::Child c;
      if (!svx::bench::SpawnChild({dir + "/svx_bench_waiter", "--ideal", kObject,
                                   std::to_string(k), std::to_string(kChannels),
                                   std::to_string(kPoints), std::to_string(kBlocks)},
                                  &c)) {
        r.error = "cannot start a reader";
        break;
      }
      r.children.push_back(c);
    }
    for (svx::bench::Child& c : r.children) {
      std::string line;
      if (r.error.empty() && (!svx::bench::ReadChildLine(&c, 20000, &line) || line != "ready")) {
        r.error = "reader did not start: " + line;
      }
    }
    if (!r.error.empty()) {
      StopReaders(&r);
      svx::os::SharedMemoryClose(&shm);
      state.SkipWithError(r.error.c_str());
      return;
    }
    std::vector<float> src = Signal(kPoints, kChannels);
    std::atomic_ref<int32_t> write(b->iWriteIndex);
    int32_t pos = 0;
    double cpu_begin = svx::bench::ProcessCpuSeconds();
    int64_t waits_begin = svx::bench::ProcessWaits();
    Clock::time_point begin = Clock::now();
    for (int k = 0; k < kBlocks; ++k) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(period_us * k));
      // Room before the slowest reader (in real time there always is).
      for (int tries = 0; tries < 1000; ++tries) {
        int32_t room = L;
        const int32_t* slowest = nullptr;
        for (int j = 0; j < kReaders; ++j) {
          int32_t rd = std::atomic_ref<int32_t>(b->slots[j].iReadIndex).load();
          int32_t free = L - 1 - (pos - rd + L) % L;
          if (free < room) {
            room = free;
            slowest = &b->slots[j].iReadIndex;
          }
        }
        if (room >= need || !slowest) break;
        svx::bench::WordWait(slowest, *slowest, 10);
      }
      const int32_t first = need < L - pos ? need : L - pos;  // up to the ring's end, then on
      memcpy(b->ring + pos, src.data(), sizeof(float) * static_cast<size_t>(first));
      memcpy(b->ring, src.data() + first, sizeof(float) * static_cast<size_t>(need - first));
      pos = (pos + need) % L;
      write.store(pos, std::memory_order_release);
      svx::bench::WordWakeAll(&b->iWriteIndex);
    }
    double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    double cpu = svx::bench::ProcessCpuSeconds() - cpu_begin;
    int64_t waits = svx::bench::ProcessWaits() - waits_begin;
    std::vector<std::vector<int64_t>> times;
    bool ok = CollectReaders(&r, &cpu, &waits, &times);
    svx::os::SharedMemoryClose(&shm);
    if (!ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(wall);
    double share = 100.0 * cpu / wall;
    KeepLeast(&g_cpu_ideal, kPoints, share);
    state.counters["cpu_pct_of_core"] = share;
    state.counters["waits_per_s"] = static_cast<double>(waits) / wall;
  }
}

BENCHMARK(BM_wake_latency)
    ->ArgNames({"readers", "points"})
    ->Args({1, 480})
    ->Args({17, 480})
    ->Args({17, 4096})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime();
BENCHMARK(BM_full_ring)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ideal_ring)
    ->ArgNames({"points"})
    ->Arg(480)
    ->Arg(4096)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime();

// The CPU one blocking sleep of 10 ms costs a program that does nothing else (the floor of what
// a wake-up costs on this machine), over `count` sleeps.
void NoteSleepFloor(int count) {
  double cpu_begin = svx::bench::ProcessCpuSeconds();
  int64_t waits_begin = svx::bench::ProcessWaits();
  Clock::time_point begin = Clock::now();
  for (int k = 1; k <= count; ++k)
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * k));
  double cpu = svx::bench::ProcessCpuSeconds() - cpu_begin;
  int64_t waits = svx::bench::ProcessWaits() - waits_begin;
  g_summary["wait floor"] = "floor: a program that only sleeps uses " +
                            Fixed(waits > 0 ? cpu / static_cast<double>(waits) * 1e6 : 0, 1) +
                            " us of CPU per blocking sleep on this machine";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (svx::bench::SharedObjectExists("Sonvexa_SourceTable")) {
    fprintf(stderr, "another process has the Sonvexa library loaded; run the benchmark alone\n");
    return 1;
  }
  const char* library = getenv("SVX_BENCH_LIBRARY");
  g_library = library && *library ? library : svx::bench::ProgramDir() + "/in_Sonvexa.so";
  std::string dir = svx::bench::UsePrivateConfigDir();
  std::string error;
  if (dir.empty() || !svx::test::LoadStreamApi(g_library, &g_writer, &error)) {
    fprintf(stderr, "cannot load %s: %s\n", g_library.c_str(), error.c_str());
    svx::bench::RemoveDir(dir);
    return 1;
  }
  NoteSleepFloor(200);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  svx::test::UnloadStreamApi(&g_writer);
  svx::bench::RemoveDir(dir);
  printf("library: %s\n", g_library.c_str());
  for (const auto& [key, line] : g_summary) printf("%s\n", line.c_str());
  for (const auto& [points, ideal] : g_cpu_ideal) {
    auto lib = g_cpu_library.find(points);
    if (lib == g_cpu_library.end() || ideal <= 0) continue;
    printf("17 real-time readers of 48 kHz stereo, blocks of %d (least of the repetitions): "
           "library %.2f %% of one core, ideal ring %.2f %%, %.2f x\n",
           static_cast<int>(points), lib->second, ideal, lib->second / ideal);
  }
  return 0;
}
