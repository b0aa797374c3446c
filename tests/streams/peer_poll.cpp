// Peers that map the stream themselves and only sleep and poll, as an older copy of the library
// or a program of its own would: they publish their positions with plain release stores and
// never wake anyone. Stereo only; the library opens and closes their ends of the stream.
//   pollreader name, points, hold: reads the counting signal straight from the ring, the first
//     points once `hold` are there.
//   pollwriter points, block: writes it straight into the ring, never past an open reader.
#include <atomic>
#include <cstring>
#include <string>

#include "os.h"
#include "peer_roles.h"
#include "support/process.h"
#include "test_signal.h"

namespace svx::test {

namespace {

constexpr int32_t kChannels = 2;
constexpr int32_t kRing = SVX_RING_FLOATS;  // two channels use the whole ring
constexpr int kPollMs = 50;

int32_t Load(const int32_t& w) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(w)).load(std::memory_order_acquire);
}
void Store(int32_t& w, int32_t v) {
  std::atomic_ref<int32_t>(w).store(v, std::memory_order_release);
}
int32_t Ahead(int32_t from, int32_t to) {
  return ((to - from) % kRing + kRing) % kRing;
}

SVX_StreamBuffer* MapBuffer(const std::string& stream, os::SharedMemory* shm) {
  std::string name = "SonvexaBuffer_" + stream;
  if (!os::SharedMemoryOpen(name.c_str(), sizeof(SVX_StreamBuffer), shm)) return nullptr;
  if (!os::SharedMemoryMap(shm)) {
    os::SharedMemoryClose(shm);
    return nullptr;
  }
  return static_cast<SVX_StreamBuffer*>(shm->view);
}

}  // namespace

int RunPollReader(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string name = a.Text("name", "poller");
  const int64_t points = a.Number("points");
  SVX_ChunkInfo ci = {};
  ci.iStructSize = sizeof(ci);
  int32_t h = api.OpenAudioInput(stream.c_str(), name.c_str(), 0.0, nullptr, kChannels, 0, 0, &ci);
  os::SharedMemory shm;
  SVX_StreamBuffer* b = h >= 0 ? MapBuffer(stream, &shm) : nullptr;
  if (!b) {
    PrintLine("pollreader error=open:%d", static_cast<int>(h));
    return 1;
  }
  SVX_ConnectionSlot* slot = nullptr;
  for (SVX_ConnectionSlot& s : b->slots) {
    if ((s.iSlotFlags & SVX_SLOT_IN_USE) && strncmp(s.szReaderName, name.c_str(), 40) == 0) {
      slot = &s;
    }
  }
  if (!slot || !PublishReady(a, "ready")) {
    PrintLine("pollreader error=no slot");
    return 1;
  }
  int64_t k = 0, bad = 0, polls = 0;
  int32_t pos = Load(slot->iReadIndex);
  // The first points are read only once `hold` points are ahead, so that a writer that has to
  // wait for room does so also where a loaded machine lets it write slower than this reader
  // would drain the ring.
  int64_t hold = a.Number("hold", 0);
  while (k < points && bad == 0) {
    int32_t write = Load(b->iWriteIndex);
    if (write == pos || (k == 0 && Ahead(pos, write) / kChannels < hold)) {
      if (++polls > 20 * 60) break;  // a minute without (enough) points
      SleepMs(kPollMs);
      continue;
    }
    polls = 0;
    for (; pos != write && k < points; pos = (pos + kChannels) % kRing, ++k) {
      for (int c = 0; c < kChannels; ++c) {
        if (b->ring[pos + c] != SignalValue(k, c)) ++bad;
      }
    }
    Store(slot->iReadIndex, pos);
  }
  os::SharedMemoryClose(&shm);
  api.CloseAudioInput(h);
  PrintLine("pollreader read=%lld bad=%lld", static_cast<long long>(k),
            static_cast<long long>(bad));
  return bad == 0 && k == points ? 0 : 1;
}

int RunPollWriter(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const int64_t points = a.Number("points");
  const int32_t block = static_cast<int32_t>(a.Number("block", 4096));
  int32_t h = api.OpenAudioOutput(stream.c_str(), "polling writer", kSignalRate, kChannels);
  os::SharedMemory shm;
  SVX_StreamBuffer* b = h >= 0 ? MapBuffer(stream, &shm) : nullptr;
  if (!b || !WaitForAll(a.Text("wait"), kHandshakeTimeoutMs)) {
    PrintLine("pollwriter error=open:%d", static_cast<int>(h));
    return 1;
  }
  int64_t k = 0, full = 0;
  int32_t pos = Load(b->iWriteIndex);
  while (k < points) {
    int32_t room = kRing - 1;
    for (const SVX_ConnectionSlot& s : b->slots) {
      if (!(s.iSlotFlags & SVX_SLOT_IN_USE)) continue;
      int32_t r = kRing - 1 - Ahead(Load(s.iReadIndex), pos);
      if (r < room) room = r;
    }
    int64_t n = points - k < block ? points - k : block;
    if (room / kChannels < n) {
      if (++full > 20 * 60) break;  // a minute without room
      SleepMs(kPollMs);
      continue;
    }
    full = 0;
    for (int64_t i = 0; i < n; ++i, ++k, pos = (pos + kChannels) % kRing) {
      for (int c = 0; c < kChannels; ++c) b->ring[pos + c] = SignalValue(k, c);
    }
    Store(b->iWriteIndex, pos);
  }
  os::SharedMemoryClose(&shm);
  api.CloseAudioOutput(h);
  PrintLine("pollwriter written=%lld", static_cast<long long>(k));
  return k == points ? 0 : 1;
}

}  // namespace svx::test
