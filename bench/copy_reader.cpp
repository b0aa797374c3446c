// The other process of the two-process benchmark: loads the library by path, follows one stream
// in 4096-point blocks as fast as it can, and reports how many points it got.
//   svx_bench_reader <library> <stream ID> <channels>
// Prints "ready" once its slot is open, "read <points>" after its standard input was closed and
// the ring is drained.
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

constexpr int32_t kBlockPoints = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <library> <stream ID> <channels>\n", argv[0]);
    return 2;
  }
  int channels = atoi(argv[3]);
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
  int32_t h = open_input(argv[2], "bench reader", 0.0, nullptr, channels, 0, 0, &ci);
  if (h < 0) {
    printf("error open %d\n", static_cast<int>(h));
    return 4;
  }
  printf("ready\n");
  fflush(stdout);

  std::vector<float> dest(static_cast<size_t>(kBlockPoints) * channels);
  int64_t total = 0;
  int status = 0;
  // Time-out 0: a reader that sleeps 50 ms would make the writer wait, and the benchmark would
  // measure the sleep. The input pipe is looked at only while the ring is empty.
  bool finishing = false;
  for (;;) {
    int32_t got = read_input(h, dest.data(), kBlockPoints, channels, 0, &ci, nullptr);
    if (got > 0) {
      total += got;
      continue;
    }
    if (got < 0) {
      printf("error read %d\n", static_cast<int>(got));
      status = 5;
      break;
    }
    // Blocks written before the pipe closed may have arrived after the last empty read.
    if (finishing) break;
    finishing = svx::bench::InputClosed();
  }
  close_input(h);
  if (status == 0) printf("read %lld\n", static_cast<long long>(total));
  fflush(stdout);
  svx::os::LibraryFree(lib);
  return status;
}
