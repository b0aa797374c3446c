// stream_peer roles that open connections and keep, close or abandon them.
#include <chrono>
#include <string>
#include <vector>

#include "handshake.h"
#include "peer_roles.h"
#include "table_view.h"
#include "test_signal.h"

namespace svx::test {

namespace {
constexpr float kUntouched = -1.0f;
}

int RunHold(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string name = a.Text("name", "holder");
  const int count = static_cast<int>(a.Number("count", 1));
  std::vector<int32_t> handles;
  std::string list;
  if (!a.Text("go").empty()) {
    // Open together with the other holders the moment `go` appears: spinning, not sleeping, so
    // that the opens overlap. With warm=1 the stream is mapped first (a reader opened and
    // closed), so that only the choice of slots overlaps.
    if (a.Number("warm")) {
      int32_t w = api.OpenAudioInput(stream.c_str(), "warm", -1.0, nullptr, 2, 0, 0, nullptr);
      if (w >= 0) api.CloseAudioInput(w);
    }
    if (!PublishFile(a.Text("armed"), "armed")) return 1;
    auto start = std::chrono::steady_clock::now();
    while (!FileExists(a.Text("go"))) {
      if (std::chrono::steady_clock::now() - start >
          std::chrono::milliseconds(kHandshakeTimeoutMs)) {
        return 1;
      }
    }
  }
  for (int i = 1; i <= count; ++i) {
    std::string n = count == 1 ? name : name + std::to_string(i);
    // writer=1: the writer of the stream instead of readers.
    int32_t h = a.Number("writer")
                    ? api.OpenAudioOutput(stream.c_str(), n.c_str(), kSignalRate, 2)
                    : api.OpenAudioInput(stream.c_str(), n.c_str(), -1.0, nullptr, 2, 0, 0, nullptr);
    handles.push_back(h);
    list += (list.empty() ? "" : ",") + std::to_string(h);
  }
  PrintLine("hold handles=%s", list.c_str());
  if (!PublishReady(a, list)) return 1;
  if (!a.Text("look").empty()) {
    // Once every peer is in place: this process's view of the table, then `seen`.
    if (!WaitForFile(a.Text("look"), kHandshakeTimeoutMs)) return 1;
    PrintLine("view %s", TableView(stream, name).c_str());
    if (!PublishFile(a.Text("seen"), "seen")) return 1;
  }
  if (!WaitForFile(a.Text("stop"), kHandshakeTimeoutMs)) return 1;
  if (a.Number("close", 0)) {
    for (int32_t h : handles) {
      if (a.Number("writer")) {
        api.CloseAudioOutput(h);
      } else {
        api.CloseAudioInput(h);
      }
    }
  }
  return 0;
}

int RunProbe(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  int32_t h = api.OpenAudioInput(stream.c_str(), a.Text("name", "probe").c_str(), -1.0, nullptr, 2,
                                 0, 0, nullptr);
  int32_t after_close = 1;
  if (h >= 0) {
    api.CloseAudioInput(h);
    float dest[2] = {kUntouched, kUntouched};
    after_close = api.ReadInputSamplePoints(h, dest, 1, 2, 0, nullptr, nullptr);
    if (dest[0] != kUntouched || dest[1] != kUntouched) after_close = 1;
  }
  PrintLine("probe open=%d slot=%d after_close=%d", h, h >= 0 ? h % 256 : -1, after_close);
  return 0;
}

int RunLeave(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  int32_t w = api.OpenAudioOutput(stream.c_str(), "leaves without closing", kSignalRate, 2);
  int32_t r = api.OpenAudioInput(stream.c_str(), "leaver", -1.0, nullptr, 2, 0, 0, nullptr);
  PrintLine("leave writer=%d reader=%d", w, r);
  if (!PublishReady(a, std::to_string(r))) return 1;
  if (!WaitForFile(a.Text("stop"), kHandshakeTimeoutMs)) return 1;
  return w >= 0 && r >= 0 ? 0 : 1;
}

}  // namespace svx::test
