// What the tools see of the shared memory without loading the library: copies of the source
// table and of the stream buffers' headers, taken read-only and only when they exist. Everything
// in them was written by other processes and is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sonvexa.h"

namespace svx::tools {

// The header and reader slots of a stream buffer: everything before the ring.
struct BufferHeader {
  uint32_t iFlags;
  int32_t iWriterInstance;
  int32_t iErrorCode;
  int32_t iFormatChanged;
  int32_t iWriteIndex;
  int32_t nBufferChannels;
  int32_t nCapacity;
  int32_t nValidPoints;
  SVX_ConnectionSlot slots[SVX_SLOT_COUNT];
};
static_assert(sizeof(BufferHeader) == offsetof(SVX_StreamBuffer, ring), "buffer header");
static_assert(offsetof(BufferHeader, slots) == offsetof(SVX_StreamBuffer, slots), "slots");

// A copy of the table; false when no process has it.
bool ReadTable(SVX_SourceTable* table);

// Texts of the table and the buffers, cut at their arrays' ends.
std::string StreamIdOf(const SVX_SourceEntry& e);
std::string DescriptionOf(const SVX_SourceEntry& e);
std::string ReaderNameOf(const SVX_ConnectionSlot& s);

// The shared-memory name of entry i's buffer.
std::string BufferName(const SVX_SourceEntry& e, int index);
// A copy of entry i's buffer header; false when no process has that buffer.
bool ReadBufferHeader(const SVX_SourceEntry& e, int index, BufferHeader* header);

struct ReaderState {
  int slot;
  std::string name;
  int32_t instance;
  int64_t behind;  // sample points not yet read, -1 when the positions cannot be used
  bool ended;      // its process ended without closing it
};

// One stream as `list` and `monitor` show it.
struct StreamState {
  int entry;
  std::string id;
  std::string description;
  double rate;
  int32_t channels;
  bool writer_open;
  int32_t writer_instance;
  bool writer_ended;  // open, but its process ended without closing it
  int32_t fill_level;  // 0..255
  float peaks[4];      // fractions of full scale, for the channels that exist
  int32_t write_index;
  int32_t overruns;  // writes that had to wait for room (the entry's nWriterWaits)
  std::vector<ReaderState> readers;
};

// The streams whose buffers some process has open, in entry order.
std::vector<StreamState> OpenStreams(const SVX_SourceTable& table);
// The open stream called `id`; false when there is none.
bool FindStream(const std::string& id, StreamState* state);

// Removes the stream buffers and the table that no process has open any more (left by killed
// processes) and returns their names.
std::vector<std::string> RemoveStaleBuffers();

// Points from ring position `from` to `to` of a stream with `channels`; -1 when unusable.
int64_t PointsBetween(int32_t from, int32_t to, int32_t channels);

}  // namespace svx::tools
