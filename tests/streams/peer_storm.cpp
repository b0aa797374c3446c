// stream_peer role "storm": threads that open a reader, read a few blocks, check that the slot
// and the points are their own, and close again, as fast as they can, until `stop` appears.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handshake.h"
#include "os.h"
#include "peer_roles.h"
#include "support/process.h"
#include "test_signal.h"

namespace svx::test {

namespace {

struct StormCounts {
  std::atomic<long long> opens{0}, full{0}, reads{0}, starved{0};
  std::atomic<long long> misplaced{0};  // the slot named another reader, or points skipped
  std::atomic<long long> refused{0};    // a read of an open reader that the library refused
  std::atomic<int> first_refusal{0};
};

// Running number of the point whose first channel holds v.
int64_t PointOf(float v) {
  return static_cast<int64_t>(v) / 4;
}

void StormThread(const StreamApi& api, const std::string& stream, const std::string& name,
                 const SVX_StreamBuffer* b, int32_t block, int reads_per_open,
                 const std::string& stop, StormCounts* n) {
  std::vector<float> dest(static_cast<size_t>(block) * 2);
  while (!FileExists(stop)) {
    int32_t h = api.OpenAudioInput(stream.c_str(), name.c_str(), -1.0, nullptr, 2, 0, 0, nullptr);
    if (h < 0) {
      ++n->full;  // every slot taken: a documented answer
      SleepMs(1);
      continue;
    }
    ++n->opens;
    const int slot = h % 256;
    auto slot_is_mine = [&] {
      return slot < SVX_SLOT_COUNT &&
             strncmp(b->slots[slot].szReaderName, name.c_str(), sizeof(b->slots[0].szReaderName)) ==
                 0;
    };
    bool wrong = !slot_is_mine();
    int64_t next = -1;
    for (int r = 0; r < reads_per_open && !wrong; ++r) {
      int32_t got = api.ReadInputSamplePoints(h, dest.data(), block, 2, 2000, nullptr, nullptr);
      if (got < 0) {
        ++n->refused;
        int zero = 0;
        n->first_refusal.compare_exchange_strong(zero, got);
        const SVX_ConnectionSlot& cs = b->slots[slot];
        PrintLine("refusal h=%d r=%d name=%s slotname=%s flags=%u claim=%d owner=%d", h, r, name.c_str(),
                  cs.szReaderName, cs.iSlotFlags, cs.reserved[0], cs.iOwnerInstance);
        break;
      }
      if (got == 0) {
        ++n->starved;
        break;
      }
      ++n->reads;
      // Consecutive points within the read and from one read to the next: a reader that shares
      // its slot loses the points the other one took.
      int64_t first = PointOf(dest[0]);
      if (next >= 0 && first != next % kCounterWrap) wrong = true;
      for (int32_t i = 1; i < block && !wrong; ++i) {
        if (PointOf(dest[2 * static_cast<size_t>(i)]) != (first + i) % kCounterWrap) wrong = true;
      }
      next = first + block;
    }
    bool foreign = !slot_is_mine();
    if (wrong || foreign) {
      ++n->misplaced;
      const SVX_ConnectionSlot& cs = b->slots[slot];
      PrintLine("misplaced h=%d name=%s slotname=%s points=%d flags=%u claim=%d owner=%d", h,
                name.c_str(), cs.szReaderName, wrong ? 1 : 0, cs.iSlotFlags, cs.reserved[0],
                cs.iOwnerInstance);
    }
    api.CloseAudioInput(h);
  }
}

}  // namespace

int RunStorm(const PeerArgs& a, const StreamApi& api) {
  const std::string stream = a.Text("stream");
  const std::string tag = a.Text("name", "storm");
  const std::string stop = a.Text("stop");
  const int threads = static_cast<int>(a.Number("threads", 4));
  const int32_t block = static_cast<int32_t>(a.Number("block", 64));
  const int reads = static_cast<int>(a.Number("reads", 3));
  // The stream is mapped by a first open; the slots are then looked at through a view of our own.
  int32_t first = api.OpenAudioInput(stream.c_str(), tag.c_str(), -1.0, nullptr, 2, 0, 0, nullptr);
  if (first >= 0) api.CloseAudioInput(first);
  os::SharedMemory shm;
  bool existed = false;
  std::string object = "SonvexaBuffer_" + stream;
  if (!os::SharedMemoryCreate(object.c_str(), sizeof(SVX_StreamBuffer), &shm, &existed) ||
      !existed || !os::SharedMemoryMap(&shm)) {
    PrintLine("storm error=no buffer");
    return 1;
  }
  const auto* b = static_cast<const SVX_StreamBuffer*>(shm.view);
  if (!PublishReady(a, "ready")) return 1;
  StormCounts n;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back(StormThread, std::cref(api), stream, tag + "-" + std::to_string(t), b, block,
                      reads, stop, &n);
  }
  for (std::thread& t : pool) t.join();
  os::SharedMemoryClose(&shm);
  PrintLine("storm opens=%lld full=%lld reads=%lld starved=%lld misplaced=%lld refused=%lld "
            "first_refusal=%d",
            n.opens.load(), n.full.load(), n.reads.load(), n.starved.load(), n.misplaced.load(),
            n.refused.load(), n.first_refusal.load());
  return 0;
}

}  // namespace svx::test
