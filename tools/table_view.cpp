/*
 * Turns copies of the shared source table and of the stream buffers' headers into plain structs
 * for the tools. OpenStreams walks a table copy that its caller has filled, reads the header of
 * each entry's buffer by name and joins the two; FindStream takes the copy itself and picks one
 * stream by ID. Nothing is kept between calls, so a result is a snapshot that may soon be out of
 * date.
 */
#include "table_view.h"

#include <cstring>

#include "bounded_text.h"
#include "os.h"
#include "ring_position.h"

namespace svx::tools {

namespace {
constexpr const char* kTableName = "Sonvexa_SourceTable";

// Builds the string from a length found within `size`, so that a text without a terminating zero
// is not read beyond its array.
std::string Bounded(const char* s, size_t size) {
  return std::string(s, BoundedLength(s, size));
}
}  // namespace

bool ReadTable(SVX_SourceTable* table) {
  return os::SharedMemoryReadExisting(kTableName, sizeof(SVX_SourceTable), table, sizeof(*table));
}

std::string StreamIdOf(const SVX_SourceEntry& e) {
  return Bounded(e.StreamID, SVX_STREAM_ID_MAX);
}
std::string DescriptionOf(const SVX_SourceEntry& e) {
  return Bounded(e.Description, SVX_DESCRIPTION_MAX);
}
std::string ReaderNameOf(const SVX_ConnectionSlot& s) {
  return Bounded(s.szReaderName, sizeof(s.szReaderName) - 1);
}

std::string BufferName(const SVX_SourceEntry& e, int index) {
  std::string id = StreamIdOf(e);
  // The index keeps unnamed entries apart: entry 3 without an ID gives SonvexaBuffer_NoName3.
  return id.empty() ? "SonvexaBuffer_NoName" + std::to_string(index) : "SonvexaBuffer_" + id;
}

bool ReadBufferHeader(const SVX_SourceEntry& e, int index, BufferHeader* header) {
  return os::SharedMemoryReadExisting(BufferName(e, index).c_str(), sizeof(SVX_StreamBuffer),
                                      header, sizeof(*header));
}

std::vector<std::string> RemoveStaleBuffers() {
  std::vector<std::string> names;
  auto found = [](const char* name, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(name);
  };
  os::SharedMemoryRemoveStale("Sonvexa", found, &names);  // the table too
  return names;
}

int64_t PointsBetween(int32_t from, int32_t to, int32_t channels) {
  const int32_t L = UsedLength(channels);
  if (L == 0) return -1;
  // The distance counts single samples: 96 of them in a stereo stream are 48 points.
  return Distance(SafePosition(from, channels, L), SafePosition(to, channels, L), L) / channels;
}

std::vector<StreamState> OpenStreams(const SVX_SourceTable& table) {
  std::vector<StreamState> out;
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    const SVX_SourceEntry& e = table.entries[i];
    BufferHeader h;
    // An entry whose buffer cannot be read is not an open stream; `entry` still holds the table
    // index, so the result may have gaps.
    if (!ReadBufferHeader(e, i, &h)) continue;
    StreamState s;
    s.entry = i;
    s.id = StreamIdOf(e);
    s.description = DescriptionOf(e);
    s.rate = e.dSampleRate;
    s.channels = e.nChannelsPerSamplePoint;  // the positions follow the entry's count
    s.writer_open = (h.iFlags & SVX_WRITER_OPEN) != 0;
    s.writer_instance = h.iWriterInstance;
    // The library's liveness mark tells at once, not only once a peer has waited for it.
    s.writer_ended = s.writer_open && !os::SharedMemoryMarkedExisting(kTableName, h.iWriterInstance);
    // Brought into 0..255, since another process wrote it: 300 becomes 255, -5 becomes 0.
    s.fill_level = e.iFillLevel < 0 ? 0 : e.iFillLevel > 255 ? 255 : e.iFillLevel;
    memcpy(s.peaks, e.fPeak, sizeof(s.peaks));
    s.write_index = h.iWriteIndex;
    s.overruns = e.nWriterWaits;
    for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
      const SVX_ConnectionSlot& slot = h.slots[j];
      if (!(slot.iSlotFlags & SVX_SLOT_IN_USE)) continue;
      s.readers.push_back({j, ReaderNameOf(slot), slot.iOwnerInstance,
                           PointsBetween(slot.iReadIndex, h.iWriteIndex, s.channels),
                           !os::SharedMemoryMarkedExisting(kTableName, slot.iOwnerInstance)});
    }
    out.push_back(s);
  }
  return out;
}

bool FindStream(const std::string& id, StreamState* state) {
  SVX_SourceTable* table = new SVX_SourceTable;
  bool found = false;
  if (ReadTable(table)) {
    for (const StreamState& s : OpenStreams(*table)) {
      if (s.id == id) {
        *state = s;
        found = true;
        // Leaves only the loop, not the function, so that the table is deleted below.
        break;
      }
    }
  }
  delete table;
  return found;
}

}  // namespace svx::tools
