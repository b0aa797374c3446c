// Writer roles of stream_peer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "handshake.h"
#include "os.h"
#include "peer_roles.h"
#include "test_signal.h"

namespace svx::test {

namespace {

// What a write that ran out of room reports as waited: the time-out rounded up to 50 ms steps.
int32_t FullWait(int32_t timeout_ms) {
  // The integer division rounds up: 120 gives 169 / 50 = 3 steps, so 150, while 100 stays 100.
  // Zero or less means no wait at all.
  return timeout_ms <= 0 ? 0 : (timeout_ms + 49) / 50 * 50;
}

// Writes interleaved points, so buf must already hold count * channels floats. Anything behind
// them keeps its old content, which a short last block leaves unused.
void FillSignal(std::vector<float>* buf, int64_t first, int32_t count, int32_t channels) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t c = 0; c < channels; ++c) (*buf)[i * channels + c] = SignalValue(first + i, c);
  }
}

// iWriteIndex and nBufferChannels as the shared buffer holds them (the caller has it open).
bool ReadBackBuffer(const std::string& stream, int32_t* write_index, int32_t* channels) {
  // On failure both outputs stay as they were, so the caller's -1 shows up in the report. The
  // values are copied out before the close because the view ends with it.
  os::SharedMemory shm;
  std::string name = "SonvexaBuffer_" + stream;
  if (!os::SharedMemoryOpen(name.c_str(), sizeof(SVX_StreamBuffer), &shm)) return false;
  bool ok = os::SharedMemoryMap(&shm);
  if (ok) {
    const SVX_StreamBuffer* b = static_cast<const SVX_StreamBuffer*>(shm.view);
    *write_index = b->iWriteIndex;
    *channels = b->nBufferChannels;
  }
  os::SharedMemoryClose(&shm);
  return ok;
}

}  // namespace

int RunWriter(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const int32_t channels = static_cast<int32_t>(a.Number("channels", 2));
  const int64_t points = a.Number("points");
  const int32_t block = static_cast<int32_t>(a.Number("block", 4096));
  const int32_t timeout = static_cast<int32_t>(a.Number("timeout", 5000));
  // Never more free space than the ring minus one float holds.
  const int32_t most_free = (channels * (SVX_RING_FLOATS / channels) - 1) / channels;

  int32_t h = api.OpenAudioOutput(stream.c_str(), "stream test writer", kSignalRate, channels);
  if (h < 0) {
    PrintLine("writer open=%d", h);
    return 1;
  }
  // Ready is published before waiting for the others. If both sides waited first, neither would
  // ever go on.
  if (!PublishReady(a, "open")) return 1;
  if (!WaitForAll(a.Text("wait"), kHandshakeTimeoutMs)) return 1;

  std::vector<float> buf(static_cast<size_t>(block) * channels);
  int64_t k = 0;
  int full = 0, bad = 0;
  int32_t min_left = most_free;
  std::string first_error;
  auto fail = [&](const char* what, long long v1, long long v2) {
    // Later failures are only counted, since the first is the one that explains the rest. k is
    // captured by reference, so the text names the position reached at that moment.
    if (bad++ == 0) {
      char text[160];
      snprintf(text, sizeof(text), "%s:%lld:%lld@%lld", what, v1, v2, static_cast<long long>(k));
      first_error = text;
    }
  };
  // Each -20 costs one time-out; a stuck stream gives up after a minute's worth of them.
  const int max_full = 60000 / std::max(timeout, 50);
  const std::string until = a.Text("until");
  while (k < points && bad == 0 && (until.empty() || !FileExists(until))) {
    // The last block may be shorter: 10000 points in blocks of 4096 go out as 4096, 4096 and 1808.
    int32_t count = static_cast<int32_t>(std::min<int64_t>(block, points - k));
    FillSignal(&buf, k, count, channels);
    SVX_ChunkInfo ci = SignalChunk(k, count, channels);
    int32_t waited = -1;
    int32_t r = api.WriteOutputSamplePoints(h, buf.data(), count, channels, timeout, &ci, &waited);
    // k stays put after a full ring, so the next turn offers the same block again and the signal
    // has no gap. full is the total for the run: with a time-out of 5000 the limit is 12, and the
    // 13th full answer fails.
    if (r == SVX_RESULT_CANNOT_WRITE_YET) {
      if (waited != FullWait(timeout)) fail("waited", waited, FullWait(timeout));
      if (++full > max_full) fail("stuck", full, 0);
      continue;
    }
    if (r < 0)
      fail("result", r, 0);
    else if (r > most_free)
      fail("left", r, most_free);
    else if (waited < 0 || waited > FullWait(timeout))
      fail("waited", waited, 0);
    min_left = std::min(min_left, r);
    k += count;
  }
  int32_t write_index = -1, buffer_channels = -1;
  // The read-back comes before the close, while this process still has the buffer open.
  if (a.Number("report") && !ReadBackBuffer(stream, &write_index, &buffer_channels)) {
    fail("readback", 0, 0);
  }
  if (a.Number("close", 1)) api.CloseAudioOutput(h);
  // The result line is printed before done=FILE appears, and before the process may be held back
  // by stop=FILE.
  PrintLine("writer written=%lld full=%d min_left=%d write_index=%d buffer_channels=%d bad=%d %s",
            static_cast<long long>(k), full, min_left, write_index, buffer_channels, bad,
            first_error.c_str());
  // done=FILE tells that all is written; stop=FILE keeps the process (and an unclosed writer)
  // until the test is through looking.
  if (!a.Text("done").empty() && !PublishFile(a.Text("done"), "done")) return 1;
  if (!a.Text("stop").empty() && !WaitForFile(a.Text("stop"), kHandshakeTimeoutMs)) return 1;
  return bad == 0 ? 0 : 1;
}

// Fills the ring without waiting, then tries one more point with no time-out and one with 120 ms.
// The results are only printed, and the exit code is 0 once the open and the wait have succeeded,
// so the test has to judge the line.
int RunFill(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  int32_t h = api.OpenAudioOutput(stream.c_str(), "stream test fill", kSignalRate, 2);
  if (h < 0) {
    PrintLine("fill open=%d", h);
    return 1;
  }
  if (!WaitForAll(a.Text("wait"), kHandshakeTimeoutMs)) return 1;
  // 131071 points fill a 2-channel ring up to the one float the writer always leaves free.
  std::vector<float> buf(2 * 4096);
  int64_t k = 0;
  int32_t left = -1, waited = -1, failed = 0;
  while (k < 131071) {
    // This makes 31 blocks of 4096 and a last one of 4095. k moves on even after a refused write,
    // so the loop ends after 32 calls whatever they return.
    int32_t count = static_cast<int32_t>(std::min<int64_t>(4096, 131071 - k));
    FillSignal(&buf, k, count, 2);
    left = api.WriteOutputSamplePoints(h, buf.data(), count, 2, 0, nullptr, &waited);
    if (left < 0) ++failed;
    k += count;
  }
  int32_t w0 = -1, w120 = -1;
  int32_t r0 = api.WriteOutputSamplePoints(h, buf.data(), 1, 2, 0, nullptr, &w0);
  // By the rounding in FullWait, a 120 ms time-out that runs out is reported as 150.
  int32_t r120 = api.WriteOutputSamplePoints(h, buf.data(), 1, 2, 120, nullptr, &w120);
  api.CloseAudioOutput(h);
  PrintLine("fill failed=%d left=%d r0=%d w0=%d r120=%d w120=%d", failed, left, r0, w0, r120, w120);
  return 0;
}

// Opens the stream as a writer with the given channel count and closes it at once, without writing
// a point.
int RunPrime(const PeerArgs& a, const StreamApi& api) {
  int32_t h = api.OpenAudioOutput(a.Text("stream").c_str(), "stream test", kSignalRate,
                                  static_cast<int32_t>(a.Number("channels", 2)));
  if (h >= 0) api.CloseAudioOutput(h);
  PrintLine("prime open=%d", h);
  return h >= 0 ? 0 : 1;
}

}  // namespace svx::test
