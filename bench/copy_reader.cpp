// The other process of the two-process benchmark: loads the library by path, follows one stream
// in 4096-point blocks as fast as it can, and reports how many points it got.
//   svx_bench_reader <library> <stream ID> <channels>
// Prints "ready" once its slot is open, "read <points>" after its standard input was closed and
// the ring is drained.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_os.h"
#include "child_reader.h"
#include "library_binding.h"
#include "sonvexa.h"

namespace {

constexpr int32_t kBlockPoints = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <library> <stream ID> <channels>\n", argv[0]);
    return 2;
  }
  int channels = atoi(argv[3]);
  svx::test::StreamApi api;
  SVX_ChunkInfo ci;
  int32_t h = -1;
  if (int status =
          svx::bench::OpenChildReader(argv[1], argv[2], "bench reader", channels, &api, &ci, &h)) {
    return status;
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
    int32_t got =
        api.ReadInputSamplePoints(h, dest.data(), kBlockPoints, channels, 0, &ci, nullptr);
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
  api.CloseAudioInput(h);
  if (status == 0) printf("read %lld\n", static_cast<long long>(total));
  fflush(stdout);
  svx::test::UnloadStreamApi(&api);
  return status;
}
