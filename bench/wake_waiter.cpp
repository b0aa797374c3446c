// A reader process of the waiting benchmarks: loads the library by path, reads `blocks` blocks
// of `points` points with the library's own waiting (time-out 2000 ms each), notes the moment
// each read returned, and reports.
//   svx_bench_waiter <library> <stream ID> <channels> <points> <blocks>
//   svx_bench_waiter --ideal <object> <slot> <channels> <points> <blocks>: the same reader of the
//   ideal ring (no library) that the benchmark's writer feeds, as a yardstick.
// Prints "ready" once its slot is open; at the end "cpu <seconds>" and "waits <count>" (from
// "ready" on) and one line "t <steady-clock nanoseconds>" per block.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_os.h"
#include "child_reader.h"
#include "library_binding.h"
#include "os.h"
#include "sonvexa.h"

namespace {

// The ideal ring's reader: the stream buffer's layout, without the library. It sleeps on the
// write position until a whole block is there (woken once per block by the writer), copies it
// and publishes its read position.
int RunIdealReader(const char* object, int slot, int channels, int32_t points, int blocks) {
  svx::os::SharedMemory shm;
  bool existed = false;
  if (!svx::os::SharedMemoryCreate(object, sizeof(SVX_StreamBuffer), &shm, &existed) || !existed ||
      !svx::os::SharedMemoryMap(&shm)) {
    printf("error cannot map %s\n", object);
    return 4;
  }
  auto* b = static_cast<SVX_StreamBuffer*>(shm.view);
  std::atomic_ref<int32_t> write(b->iWriteIndex), read(b->slots[slot].iReadIndex);
  const int32_t L = SVX_RING_FLOATS / channels * channels, need = points * channels;
  std::vector<float> dest(static_cast<size_t>(need));
  std::vector<int64_t> returned;
  returned.reserve(static_cast<size_t>(blocks));
  int32_t pos = read.load();
  double cpu_begin = svx::bench::ProcessCpuSeconds();
  int64_t waits_begin = svx::bench::ProcessWaits();
  printf("ready\n");
  fflush(stdout);
  for (int k = 0; k < blocks; ++k) {
    int32_t w;
    for (int tries = 0; ((w = write.load(std::memory_order_acquire)) - pos + L) % L < need; ++tries) {
      if (tries > 100) {
        printf("error no block %d\n", k);
        return 5;
      }
      svx::bench::WordWait(&b->iWriteIndex, w, 2000);
    }
    const int32_t first = need < L - pos ? need : L - pos;  // up to the ring's end, then on
    memcpy(dest.data(), b->ring + pos, sizeof(float) * static_cast<size_t>(first));
    memcpy(dest.data() + first, b->ring, sizeof(float) * static_cast<size_t>(need - first));
    pos = (pos + need) % L;
    read.store(pos, std::memory_order_release);
    returned.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
  }
  double cpu = svx::bench::ProcessCpuSeconds() - cpu_begin;
  int64_t waits = svx::bench::ProcessWaits() - waits_begin;
  printf("cpu %.6f\nwaits %lld\n", cpu, static_cast<long long>(waits));
  for (int64_t t : returned) printf("t %lld\n", static_cast<long long>(t));
  fflush(stdout);
  svx::os::SharedMemoryClose(&shm);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // svx_bench_waiter --ideal <object> <slot> <channels> <points> <blocks>
  if (argc == 7 && std::string(argv[1]) == "--ideal") {
    return RunIdealReader(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
  }
  if (argc != 6) {
    fprintf(stderr, "usage: %s <library> <stream ID> <channels> <points> <blocks>\n", argv[0]);
    return 2;
  }
  int channels = atoi(argv[3]);
  int32_t points = atoi(argv[4]);
  int blocks = atoi(argv[5]);
  svx::test::StreamApi api;
  SVX_ChunkInfo ci;
  int32_t h = -1;
  if (int status =
          svx::bench::OpenChildReader(argv[1], argv[2], "bench waiter", channels, &api, &ci, &h)) {
    return status;
  }
  std::vector<float> dest(static_cast<size_t>(points) * channels);
  std::vector<int64_t> returned;
  returned.reserve(static_cast<size_t>(blocks));
  double cpu_begin = svx::bench::ProcessCpuSeconds();
  int64_t waits_begin = svx::bench::ProcessWaits();
  printf("ready\n");
  fflush(stdout);
  int status = 0;
  for (int k = 0; k < blocks; ++k) {
    int32_t got = api.ReadInputSamplePoints(h, dest.data(), points, channels, 2000, &ci, nullptr);
    returned.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    if (got != points) {
      printf("error read %d at block %d\n", static_cast<int>(got), k);
      status = 5;
      break;
    }
  }
  double cpu = svx::bench::ProcessCpuSeconds() - cpu_begin;
  int64_t waits = svx::bench::ProcessWaits() - waits_begin;
  api.CloseAudioInput(h);
  if (status == 0) {
    printf("cpu %.6f\nwaits %lld\n", cpu, static_cast<long long>(waits));
    for (int64_t t : returned) printf("t %lld\n", static_cast<long long>(t));
  }
  fflush(stdout);
  svx::test::UnloadStreamApi(&api);
  return status;
}
