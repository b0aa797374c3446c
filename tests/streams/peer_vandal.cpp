// The vandal role of stream_peer: another process that writes nonsense into the shared table
// and stream buffer while others use them. It maps the objects itself, without the library.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os.h"
#include "peer_roles.h"
#include "support/process.h"

namespace svx::test {

namespace {

// Values that hit the edges of every check as well as plain garbage.
int32_t NastyValue(std::mt19937& rng) {
  static const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1,
                                   -262144,   -1024,
                                   -2,        -1,
                                   0,         1,
                                   2,         3,
                                   4,         5,
                                   255,       256,
                                   1023,      1024,
                                   131071,    131072,
                                   262140,    262141,
                                   262142,    262143,
                                   262144,    262145,
                                   1 << 20,   INT32_MAX};
  // One draw picks one of four equally likely sources and a second draw makes the value: a listed
  // edge, a number from -1000 to 298999, a small one from -3 to 8, or any 32-bit pattern.
  switch (rng() % 4) {
    case 0:
      return kEdges[rng() % (sizeof(kEdges) / sizeof(kEdges[0]))];
    case 1:
      return static_cast<int32_t>(rng() % 300000) - 1000;
    case 2:
      return static_cast<int32_t>(rng() % 12) - 3;
    default:
      return static_cast<int32_t>(rng());
  }
}

// On true the caller owns the open mapping and must close it; on false nothing is left open, so a
// caller has only its earlier mappings to release.
bool MapExisting(const std::string& name, size_t size, os::SharedMemory* shm) {
  if (!os::SharedMemoryOpen(name.c_str(), size, shm)) return false;
  if (os::SharedMemoryMap(shm)) return true;
  os::SharedMemoryClose(shm);  // nobody had it: there is nothing to disturb
  return false;
}

}  // namespace

// Collects pointers to 32-bit fields in both mappings, then overwrites randomly picked ones until
// the duration is over. The same seed repeats the same sequence of picks for the same field list,
// but the number of writes depends on timing. The old values are not put back.
int RunVandal(const PeerArgs& a) {
  const std::string stream = a.Text("stream");
  const int64_t duration_ms = a.Number("duration", 1500);
  std::mt19937 rng(static_cast<uint32_t>(a.Number("seed", 1)));

  os::SharedMemory table_shm, buffer_shm;
  if (!MapExisting("Sonvexa_SourceTable", sizeof(SVX_SourceTable), &table_shm)) {
    PrintLine("vandal error=no table");
    return 1;
  }
  if (!MapExisting("SonvexaBuffer_" + stream, sizeof(SVX_StreamBuffer), &buffer_shm)) {
    PrintLine("vandal error=no buffer");
    os::SharedMemoryClose(&table_shm);
    return 1;
  }
  auto* t = static_cast<SVX_SourceTable*>(table_shm.view);
  auto* b = static_cast<SVX_StreamBuffer*>(buffer_shm.view);

  // The pointers lead straight into the mapped views, so they must not be used after the closes at
  // the end. A pick is uniform over this list, so a field listed several times is hit that much
  // more often.
  std::vector<int32_t*> fields = {reinterpret_cast<int32_t*>(&b->iFlags),
                                  &b->iWriteIndex,
                                  &b->nBufferChannels,
                                  &b->nCapacity,
                                  &b->nValidPoints,
                                  &b->iNewestChunk,
                                  &t->iEventHead,
                                  &t->iEventCount};
  for (SVX_ConnectionSlot& s : b->slots) {
    fields.push_back(&s.iReadIndex);
    fields.push_back(reinterpret_cast<int32_t*>(&s.iSlotFlags));
    fields.push_back(&s.iOwnerInstance);
  }
  for (SVX_SegmentMapEntry& m : b->SegmentMap) {
    fields.push_back(&m.iBlockStart);
    fields.push_back(&m.iChunkSlot);
  }
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    SVX_SourceEntry& e = t->entries[i];
    // The stream's own entry is hit far more often than the others.
    bool own = strncmp(e.StreamID, stream.c_str(), sizeof(e.StreamID)) == 0;
    // Only the channel count gets the extra weight; the flags and the day are listed once per
    // entry. StreamID is not in the list, so the vandal leaves the names alone.
    int weight = own ? 64 : 1;
    for (int w = 0; w < weight; ++w) fields.push_back(&e.nChannelsPerSamplePoint);
    fields.push_back(reinterpret_cast<int32_t*>(&e.iOutputFlags));
    fields.push_back(&t->iDayLastUsed[i]);
  }

  long long writes = 0;
  auto start = std::chrono::steady_clock::now();
  // The clock is looked at between bursts of 64 writes, so the run can outlast the duration by one
  // burst and its sleep.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(duration_ms)) {
    for (int i = 0; i < 64; ++i, ++writes) {
      int32_t* f = fields[rng() % fields.size()];
      // Other processes use these words at the same time. The atomic store puts each value in
      // whole, and relaxed order is enough because no write here has to be seen before another.
      std::atomic_ref<int32_t>(*f).store(NastyValue(rng), std::memory_order_relaxed);
    }
    SleepMs(1);  // leave the others some processor time on a small machine
  }
  os::SharedMemoryClose(&buffer_shm);
  os::SharedMemoryClose(&table_shm);
  PrintLine("vandal writes=%lld", writes);
  return 0;
}

}  // namespace svx::test
