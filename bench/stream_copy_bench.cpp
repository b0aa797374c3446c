// Throughput of the stream copy path: 4096-point blocks written and read through the SVX_
// functions, in one process and between two, beside memcpy of the same bytes (one copy into a
// ring of the same size and alignment, one copy out of it). items_per_second counts sample
// points, bytes_per_second the stream's bytes (each counted once); vs_memcpy is the library's
// rate over memcpy's for the same channel count, measured earlier in the same run (the median
// when there are repetitions).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_os.h"
#include "chunk_info.h"
#include "process_state.h"
#include "sonvexa.h"
#include "source_table.h"

namespace {

constexpr int32_t kBlockPoints = 4096;

// What the reporter saw, by benchmark name and channel count: for memcpy its rate in sample
// points per second, for the library its vs_memcpy.
std::map<std::string, std::map<int, double>> g_seen;

// Reader processes started, to tell them from other users of the source table.
int g_children = 0;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string StreamId(int channels) {
  return "SvxBench" + std::to_string(channels);
}

std::vector<float> TestSignal(int channels) {
  std::vector<float> v(static_cast<size_t>(kBlockPoints) * channels);
  for (int32_t i = 0; i < kBlockPoints; ++i) {
    for (int c = 0; c < channels; ++c) {
      v[static_cast<size_t>(i) * channels + c] =
          static_cast<float>((0.5 + 0.1 * c) * std::sin(0.01 * (i + 1) * (c + 1)));
    }
  }
  return v;
}

// `seconds`: the time of the measured loop, for the ratio (rate counters would print "/s").
void SetCounters(benchmark::State& state, int channels, bool library, double seconds) {
  int64_t points = state.iterations() * kBlockPoints;
  state.SetItemsProcessed(points);
  state.SetBytesProcessed(points * channels * static_cast<int64_t>(sizeof(float)));
  if (!library || seconds <= 0) return;
  auto it = g_seen["memcpy"].find(channels);
  if (it == g_seen["memcpy"].end() || it->second <= 0) return;
  state.counters["vs_memcpy"] = static_cast<double>(points) / seconds / it->second;
}

void BM_memcpy(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const size_t block = static_cast<size_t>(kBlockPoints) * channels;
  // The shared ring starts 1188 bytes into a page-aligned mapping; so does this one.
  std::vector<float> storage(SVX_RING_FLOATS + 4096);
  uintptr_t page = (reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t{4095};
  float* ring = reinterpret_cast<float*>(page + offsetof(SVX_StreamBuffer, ring));
  std::memset(ring, 0, sizeof(float) * SVX_RING_FLOATS);
  std::vector<float> src = TestSignal(channels), dst(block);
  size_t pos = 0;
  for (auto _ : state) {
    std::memcpy(ring + pos, src.data(), sizeof(float) * block);
    std::memcpy(dst.data(), ring + pos, sizeof(float) * block);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    pos += block;
    if (pos + block > SVX_RING_FLOATS) pos = 0;
  }
  SetCounters(state, channels, false, 0);
}

// The writer's record of one block.
SVX_ChunkInfo BlockChunkInfo(int channels) {
  SVX_ChunkInfo out;
  svx::PrepareChunkInfo(&out);
  out.nPointsInChunk = kBlockPoints;
  out.nChannelsPerPoint = channels;
  out.dSampleRate = 48000.0;
  return out;
}

// Writer and reader in this process, one block each in turn.
void BM_in_process(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::string id = StreamId(channels);
  int32_t w = SVX_OpenAudioOutput(id.c_str(), "benchmark", 48000.0, channels);
  SVX_ChunkInfo in = {};
  in.iStructSize = sizeof(SVX_ChunkInfo);
  int32_t r = SVX_OpenAudioInput(id.c_str(), "bench", 0.0, nullptr, channels, 0, 0, &in);
  if (w < 0 || r < 0) {
    SVX_CloseAudioInput(r);
    SVX_CloseAudioOutput(w);
    state.SkipWithError("cannot open the stream");
    return;
  }
  SVX_ChunkInfo out = BlockChunkInfo(channels);
  std::vector<float> src = TestSignal(channels), dst(src.size());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int32_t left =
        SVX_WriteOutputSamplePoints(w, src.data(), kBlockPoints, channels, 0, &out, nullptr);
    int32_t got = SVX_ReadInputSamplePoints(r, dst.data(), kBlockPoints, channels, 0, &in, nullptr);
    if (left < 0 || got != kBlockPoints) {
      state.SkipWithError("write or read failed");
      break;
    }
    out.nTotalPoints += kBlockPoints;
  }
  double seconds = Seconds(start);
  if (state.iterations() > 0 && dst != src) state.SkipWithError("read other values than written");
  SVX_CloseAudioInput(r);
  SVX_CloseAudioOutput(w);
  SetCounters(state, channels, true, seconds);
}

// Writer here, reader in a child process that loaded the library; the writer's rate while the
// reader keeps up. Both sides use time-out 0: a 50 ms sleep would be all the benchmark measured.
void BM_two_process(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::string id = StreamId(channels);
  int32_t w = SVX_OpenAudioOutput(id.c_str(), "benchmark", 48000.0, channels);
  if (w < 0) {
    state.SkipWithError("cannot open the stream");
    return;
  }
  const std::string dir = svx::bench::ProgramDir();
  svx::bench::Child child;
  std::string line;
  if (!svx::bench::SpawnChild(
          {dir + "/svx_bench_reader", dir + "/in_Sonvexa.so", id, std::to_string(channels)},
          &child)) {
    SVX_CloseAudioOutput(w);
    state.SkipWithError("cannot start the reader");
    return;
  }
  ++g_children;
  if (!svx::bench::ReadChildLine(&child, 20000, &line) || line != "ready") {
    svx::bench::WaitChild(&child, 5000);
    SVX_CloseAudioOutput(w);
    state.SkipWithError(("reader did not start: " + line).c_str());
    return;
  }
  SVX_ChunkInfo out = BlockChunkInfo(channels);
  std::vector<float> src = TestSignal(channels);
  int64_t full = 0;
  bool failed = false;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int32_t left;
    while ((left = SVX_WriteOutputSamplePoints(w, src.data(), kBlockPoints, channels, 0, &out,
                                               nullptr)) == SVX_RESULT_CANNOT_WRITE_YET) {
      ++full;
    }
    if (left < 0) {
      failed = true;
      state.SkipWithError("write failed");
      break;
    }
    out.nTotalPoints += kBlockPoints;
  }
  double seconds = Seconds(start);
  svx::bench::CloseChildInput(&child);
  bool reported = svx::bench::ReadChildLine(&child, 20000, &line);
  int code = svx::bench::WaitChild(&child, 20000);
  SVX_CloseAudioOutput(w);
  if (failed) return;
  std::string expected = "read " + std::to_string(state.iterations() * kBlockPoints);
  if (!reported || code != 0 || line != expected) {
    state.SkipWithError(("reader ended with '" + line + "', not '" + expected + "'").c_str());
    return;
  }
  SetCounters(state, channels, true, seconds);
  // How often a write found the ring full: the reader was behind at that moment.
  state.counters["full_per_block"] =
      benchmark::Counter(static_cast<double>(full), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_memcpy)->ArgName("channels")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_in_process)->ArgName("channels")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_two_process)->ArgName("channels")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

// The console output; notes the figures for the ratios and the summary. With repetitions the
// median comes after the single runs and replaces them.
class NotingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // function_name "BM_in_process", args "channels:2".
      std::string name = run.run_name.function_name.substr(3);
      const std::string& args = run.run_name.args;
      int channels = atoi(args.substr(args.find(':') + 1).c_str());
      auto value = run.counters.find(name == "memcpy" ? "items_per_second" : "vs_memcpy");
      if (value != run.counters.end()) g_seen[name][channels] = value->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string RatioText(const std::string& name, int channels) {
  auto it = g_seen[name].find(channels);
  if (it == g_seen[name].end()) return "-";
  char text[32];
  snprintf(text, sizeof(text), "%.2f", it->second);
  return text;
}

void PrintSummary() {
  std::string line = "library/memcpy:";
  for (int channels : {1, 2, 4}) {
    line += " " + std::to_string(channels) + " ch in-process " + RatioText("in_process", channels) +
            ", two-process " + RatioText("two_process", channels) + ";";
  }
  auto two = g_seen["in_process"].find(2);
  if (two != g_seen["in_process"].end()) {
    line += two->second >= 0.95 ? " the 2-channel copy path in one process reaches 0.95 of memcpy"
                                : " the 2-channel copy path in one process is below 0.95 of memcpy";
  }
  printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Joining a table that others use would disturb them (tests count the processes) and the
  // figures; the check must not join it either.
  if (svx::bench::SharedObjectExists(svx::kSourceTableName)) {
    fprintf(stderr,
            "another process has the Sonvexa library loaded (shared memory %s exists); run the "
            "benchmark alone\n",
            svx::kSourceTableName);
    return 1;
  }
  // The INI file the library reads and writes goes to a private folder, also for the reader.
  std::string dir = svx::bench::UsePrivateConfigDir();
  if (dir.empty()) {
    fprintf(stderr, "cannot create a private configuration folder\n");
    return 1;
  }
  if (!svx::LibraryAttach()) {
    fprintf(stderr, "cannot map the source table\n");
    svx::bench::RemoveDir(dir);
    return 1;
  }
  if (svx::g_process.table->iAttachCount > 1) {  // it came in just now
    fprintf(stderr, "another process has the Sonvexa library loaded; run the benchmark alone\n");
    svx::LibraryDetach();
    svx::bench::RemoveDir(dir);
    return 1;
  }
  int32_t first_instance = svx::g_process.table->iLastInstance;
  NotingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int32_t others = svx::g_process.table->iLastInstance - first_instance - g_children;
  svx::LibraryDetach();
  svx::bench::RemoveDir(dir);
  if (others > 0) {
    printf(
        "warning: %d other processes loaded the library during the run; figures and streams "
        "may have been disturbed\n",
        static_cast<int>(others));
  }
  PrintSummary();
  return 0;
}
