// A reader process of the waiting benchmarks: loads the library by path, reads `blocks` blocks
// of `points` points with the library's own waiting (time-out 2000 ms each), notes the moment
// each read returned, and reports.
//   svx_bench_waiter <library> <stream ID> <channels> <points> <blocks>
// Prints "ready" once its slot is open; at the end "cpu <seconds>" (from "ready" on) and one line
// "t <steady-clock nanoseconds>" per block.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_os.h"
#include "os.h"
#include "sonvexa.h"

namespace {

using OpenInputFn = int32_t(SVX_CALL*)(const char*, const char*, double, double*, int32_t, int32_t,
                                       int32_t, SVX_ChunkInfo*);
using ReadFn = int32_t(SVX_CALL*)(int32_t, float*, int32_t, int32_t, int32_t, SVX_ChunkInfo*,
                                  int32_t*);
using CloseInputFn = void(SVX_CALL*)(int32_t);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s <library> <stream ID> <channels> <points> <blocks>\n", argv[0]);
    return 2;
  }
  int channels = atoi(argv[3]);
  int32_t points = atoi(argv[4]);
  int blocks = atoi(argv[5]);
  bool not_found = false;
  void* lib = svx::os::LibraryLoad(argv[1], &not_found);
  if (!lib) {
    printf("error cannot load %s\n", argv[1]);
    return 3;
  }
  auto open_input =
      reinterpret_cast<OpenInputFn>(svx::os::LibrarySymbol(lib, "SVX_OpenAudioInput"));
  auto read_input =
      reinterpret_cast<ReadFn>(svx::os::LibrarySymbol(lib, "SVX_ReadInputSamplePoints"));
  auto close_input =
      reinterpret_cast<CloseInputFn>(svx::os::LibrarySymbol(lib, "SVX_CloseAudioInput"));
  if (!open_input || !read_input || !close_input) {
    printf("error missing exports\n");
    return 3;
  }
  SVX_ChunkInfo ci = {};
  ci.iStructSize = sizeof(SVX_ChunkInfo);
  int32_t h = open_input(argv[2], "bench waiter", 0.0, nullptr, channels, 0, 0, &ci);
  if (h < 0) {
    printf("error open %d\n", static_cast<int>(h));
    return 4;
  }
  std::vector<float> dest(static_cast<size_t>(points) * channels);
  std::vector<int64_t> returned;
  returned.reserve(static_cast<size_t>(blocks));
  double cpu_begin = svx::bench::ProcessCpuSeconds();
  printf("ready\n");
  fflush(stdout);
  int status = 0;
  for (int k = 0; k < blocks; ++k) {
    int32_t got = read_input(h, dest.data(), points, channels, 2000, &ci, nullptr);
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
  close_input(h);
  if (status == 0) {
    printf("cpu %.6f\n", cpu);
    for (int64_t t : returned) printf("t %lld\n", static_cast<long long>(t));
  }
  fflush(stdout);
  svx::os::LibraryFree(lib);
  return status;
}
