// The checking reader of stream_peer: every point once, in order, whole, with matching records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "peer_roles.h"
#include "support/process.h"
#include "test_signal.h"

namespace svx::test {

namespace {
constexpr float kUntouched = -1.0f;  // what the destination holds where nothing may be written
}

int RunReader(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string name = a.Text("name", "reader");
  const int32_t channels = static_cast<int32_t>(a.Number("channels", 2));
  const int32_t stride = static_cast<int32_t>(a.Number("stride", channels));
  const int64_t points = a.Number("points");
  const int32_t block = static_cast<int32_t>(a.Number("block", 4096));
  const int32_t pace = static_cast<int32_t>(a.Number("pace", 0));
  const int32_t timeout = static_cast<int32_t>(a.Number("timeout", 20000));
  const int32_t checked = std::min(stride, channels);
  // whole=1: reads start where the writer's blocks start (same block size), so every read must
  // bring the writer's record byte for byte, only the channel count set to the stride.
  const bool whole = a.Number("whole") != 0;
  // tally=1: records are judged and counted (own, wrong, torn) instead of ending the run.
  const bool tally = a.Number("tally") != 0;

  double rate = 0;
  int32_t h =
      api.OpenAudioInput(stream.c_str(), name.c_str(), -1.0, &rate, channels, 200, 0, nullptr);
  if (h < 0) {
    PrintLine("reader name=%s open=%d", name.c_str(), h);
    return 1;
  }
  if (!PublishReady(a, std::to_string(h))) return 1;

  std::vector<float> dest(static_cast<size_t>(block) * stride);
  int64_t k = 0;
  int reads = 0, records = 0, bad = 0;
  long long own = 0, wrong = 0, torn = 0;
  std::string first_error;
  auto fail = [&](const char* what, double got, double want) {
    if (bad++ == 0) {
      char text[160];
      snprintf(text, sizeof(text), "%s:%.17g:%.17g@%lld", what, got, want,
               static_cast<long long>(k));
      first_error = text;
    }
  };
  while (k < points && bad == 0) {
    int32_t count = static_cast<int32_t>(std::min<int64_t>(block, points - k));
    std::fill(dest.begin(), dest.end(), kUntouched);
    SVX_ChunkInfo ci;
    memset(&ci, 0, sizeof(ci));
    ci.iStructSize = sizeof(ci);
    int32_t waited = -1;
    int32_t r = api.ReadInputSamplePoints(h, dest.data(), count, stride, timeout, &ci, &waited);
    if (r != count) {
      fail(r == 0 ? "starved" : "result", r, count);
      break;
    }
    ++reads;
    for (int32_t i = 0; i < count && bad == 0; ++i) {
      for (int32_t c = 0; c < stride; ++c) {
        float want = c < checked ? SignalValue(k + i, c) : kUntouched;
        float got = dest[static_cast<size_t>(i) * stride + c];
        if (got != want) {
          k += i;  // report the point that went wrong
          fail(c < checked ? "value" : "overwritten", got, want);
          break;
        }
      }
    }
    if (bad) break;
    if (whole) {
      SVX_ChunkInfo want = SignalChunk(k, count, stride);
      const uint8_t* g = reinterpret_cast<const uint8_t*>(&ci);
      const uint8_t* w = reinterpret_cast<const uint8_t*>(&want);
      size_t at = 0;
      while (at < sizeof(ci) && g[at] == w[at]) ++at;
      if (at < sizeof(ci)) fail("chunk_offset_byte", static_cast<double>(at), g[at]);
    }
    if (bad) break;
    if (tally && ci.iValidity != 0) {
      ++records;
      switch (JudgeRecord(ci, k)) {
        case RecordVerdict::kOwn:
          ++own;
          break;
        case RecordVerdict::kWrong:
          ++wrong;
          break;
        case RecordVerdict::kTorn:
          ++torn;
          break;
      }
    } else if (ci.iValidity == kSignalValidity) {
      // The stored record of the block this read begins in, moved to its first point.
      ++records;
      double t = static_cast<double>(k) / kSignalRate;
      if (ci.nTotalPoints != k)
        fail("nTotalPoints", static_cast<double>(ci.nTotalPoints), k);
      else if (ci.nPointsInChunk != count)
        fail("nPointsInChunk", ci.nPointsInChunk, count);
      else if (ci.nChannelsPerPoint != stride)
        fail("nChannelsPerPoint", ci.nChannelsPerPoint, stride);
      else if (std::fabs(ci.dRelativeTime - t) > 1e-9)
        fail("dRelativeTime", ci.dRelativeTime, t);
    } else if (ci.iValidity != 0) {
      fail("iValidity", ci.iValidity, 0);
    }
    k += count;
    if (pace > 0) SleepMs(pace);
  }
  if (a.Number("close", 1)) api.CloseAudioInput(h);
  PrintLine("reader name=%s read=%lld reads=%d records=%d own=%lld wrong=%lld torn=%lld bad=%d %s",
            name.c_str(), static_cast<long long>(k), reads, records, own, wrong, torn, bad,
            first_error.c_str());
  return bad == 0 && k == points ? 0 : 1;
}

}  // namespace svx::test
