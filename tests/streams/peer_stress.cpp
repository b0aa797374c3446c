// stream_peer roles that keep a stream busy while a vandal scribbles over it. Data cannot be
// trusted then; what is checked is that every call comes back, in time, with a documented code.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "handshake.h"
#include "peer_roles.h"
#include "support/process.h"
#include "test_signal.h"

namespace svx::test {

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kTimeoutMs = 100;
// A call may oversleep its time-out on a loaded machine, but not by this much.
constexpr auto kHang = std::chrono::milliseconds(kTimeoutMs + 10000);

struct Checker {
  explicit Checker(const char* name) : who(name) {}
  const char* who;
  long long calls = 0;
  int bad = 0;
  std::string first;
  std::map<int32_t, long long> errors;  // how often each error code came back
  std::chrono::steady_clock::time_point began;

  void Begin() {
    ++calls;
    began = std::chrono::steady_clock::now();
  }
  void End(const char* call, int32_t result, bool allowed) {
    bool hung = std::chrono::steady_clock::now() - began > kHang;
    if (result < 0) ++errors[result];
    if ((allowed && !hung) || bad++) return;
    first = std::string(call) + (hung ? ":hung:" : ":") + std::to_string(result);
  }
  int Finish(const std::string& extra) {
    std::string codes;
    for (const auto& [code, count] : errors) {
      codes += (codes.empty() ? "" : ",") + std::to_string(code) + ":" + std::to_string(count);
    }
    PrintLine("%s calls=%lld bad=%d errors=%s %s %s", who, calls, bad, codes.c_str(), extra.c_str(),
              first.c_str());
    return bad == 0 ? 0 : 1;
  }
};

bool ValidHandle(int32_t h, bool writer = false) {
  return h >= 0 && h / 256 < SVX_SOURCE_COUNT &&
         (writer ? h % 256 == SVX_WRITER_HANDLE_SLOT : h % 256 < SVX_SLOT_COUNT);
}

}  // namespace

int RunStressWriter(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string stop = a.Text("stop");
  Checker check("stress-writer");
  int32_t h = api.OpenAudioOutput(stream.c_str(), "stress writer", kSignalRate, 2);
  if (!ValidHandle(h, true)) return check.Finish("open=" + std::to_string(h));
  if (!PublishReady(a, std::to_string(h))) return 1;
  std::vector<float> buf(2 * kBlock);
  int64_t k = 0;
  long long written = 0;
  while (!FileExists(stop)) {
    for (int32_t i = 0; i < kBlock; ++i) {
      buf[2 * i] = SignalValue(k + i, 0);
      buf[2 * i + 1] = SignalValue(k + i, 1);
    }
    SVX_ChunkInfo ci = SignalChunk(k, kBlock, 2);
    int32_t waited = -1;
    check.Begin();
    int32_t r = api.WriteOutputSamplePoints(h, buf.data(), kBlock, 2, kTimeoutMs, &ci, &waited);
    bool ok = (r >= 0 && r <= SVX_RING_FLOATS - 1) || r == SVX_RESULT_INVALID_PARAMETER ||
              r == SVX_RESULT_INVALID_HANDLE || r == SVX_RESULT_CANNOT_WRITE_YET;
    // A wait that runs out counts whole 50 ms steps; one that ends early, the time it took.
    bool steps = r != SVX_RESULT_CANNOT_WRITE_YET || waited % 50 == 0;
    check.End("write", r, ok && waited >= 0 && waited <= kTimeoutMs && steps);
    if (r >= 0) {
      k += kBlock;
      ++written;
    } else if (r != SVX_RESULT_CANNOT_WRITE_YET) {
      SleepMs(2);  // refused at once: do not spin
    }
    check.Begin();
    r = api.CanWriteOutput(h);
    check.End("can-write", r,
              (r >= 0 && r <= SVX_RING_FLOATS - 1) || r == SVX_RESULT_OUTPUT_NOT_OPEN ||
                  r == SVX_RESULT_INVALID_HANDLE);
  }
  api.CloseAudioOutput(h);
  return check.Finish("written=" + std::to_string(written));
}

int RunStressReader(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string stop = a.Text("stop");
  Checker check("stress-reader");
  auto open = [&]() {
    check.Begin();
    int32_t h = api.OpenAudioInput(stream.c_str(), "stress", -1.0, nullptr, 2, 0, 0, nullptr);
    check.End("open", h, ValidHandle(h) || h == SVX_RESULT_INVALID_HANDLE);
    return h;
  };
  int32_t h = open();
  if (!ValidHandle(h)) return check.Finish("first-open");
  if (!PublishReady(a, std::to_string(h))) return 1;
  std::vector<float> dest(2 * kBlock);
  long long read = 0, reopened = 0;
  while (!FileExists(stop)) {
    if (h < 0) {
      SleepMs(2);
      h = open();
      continue;
    }
    SVX_ChunkInfo ci;
    memset(&ci, 0, sizeof(ci));
    ci.iStructSize = sizeof(ci);
    int32_t waited = -1;
    check.Begin();
    int32_t r = api.ReadInputSamplePoints(h, dest.data(), kBlock, 2, kTimeoutMs, &ci, &waited);
    bool ok = r == kBlock || r == 0 || r == SVX_RESULT_INPUT_NOT_OPEN ||
              r == SVX_RESULT_INVALID_HANDLE || r == SVX_RESULT_CANNOT_READ_YET;
    bool steps = r != 0 || waited % 50 == 0;
    check.End("read", r, ok && waited >= 0 && waited <= kTimeoutMs && steps);
    if (r == kBlock) ++read;
    if (r < 0) SleepMs(2);  // refused at once: do not spin
    if (r == SVX_RESULT_INPUT_NOT_OPEN) {
      // Somebody cleared the slot: open a new one, as a real reader would.
      ++reopened;
      h = open();
    }
  }
  if (h >= 0) api.CloseAudioInput(h);
  return check.Finish("read=" + std::to_string(read) + " reopened=" + std::to_string(reopened));
}

}  // namespace svx::test
