// Per-stream shared ring buffers: opening by name, handles, release, chunk lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "process_state.h"

namespace svx {

// The machine-wide claim on choosing and naming source entries. An open that maps a stream holds
// it from the choice of the entry until the open has marked the entry in use (its destructor),
// so that a process opening another new stream meanwhile sees the entry taken, and two processes
// opening one new name meet in one entry.
struct EntryClaim {
  bool held = false;
  EntryClaim() = default;
  EntryClaim(const EntryClaim&) = delete;
  EntryClaim& operator=(const EntryClaim&) = delete;
  ~EntryClaim() { Release(); }
  void Release();
};

// This process's view of the stream `name` (null: the first stream it has mapped, else the first
// one with a writer open; a longer name is cut as CutStreamID does); with `create`, maps or
// creates it. Outputs: entry and its index. `claim`: where an open keeps the entry claim until
// it has marked the entry in use (without one, it is let go of on return).
SVX_StreamBuffer* FindOrOpenStream(const char* name, bool create, SVX_SourceEntry** entry,
                                   int* index, EntryClaim* claim = nullptr);

// Shared-memory object name of an entry's buffer: "SonvexaBuffer_" + name, or
// "SonvexaBuffer_NoName<index>" for an empty name.
void BufferObjectName(const char* name, int index, char* out, size_t size);
// True when a live process has the entry's stream open, as writer or reader; closes the writer
// side of one that ended on the way.
bool EntryInUse(int index);

// Removes the stream buffers that no process has open any more, each with an event; returns how
// many. Run at load.
int RemoveStaleStreams();

// Handle = entry index * 256 + slot index. Returns the view or none.
SVX_StreamBuffer* ResolveHandle(int32_t handle, int* entryIndex, int* slotIndex,
                                SVX_SourceEntry** entry);

// Lets go of this process's buffer of an entry: unmapped and closed once no call of another
// thread can still be using it.
void ReleaseStream(int index);

// Chunk slot whose block starts within 128 floats of `position` (around the ring of n channels;
// 0: the buffer's), or -1; *offset gets the signed distance in sample points. Only looks: a copy
// of the record goes through CopyChunkForPosition (chunk_record.h).
int FindChunkForPosition(const SVX_StreamBuffer* buffer, int32_t position, int32_t* offset,
                         int32_t n = 0);

// The chunk slot written last, or none.
const SVX_ChunkInfo* NewestChunk(const SVX_StreamBuffer* buffer);

// Channels per point of an entry as read from shared memory.
inline int32_t EntryChannels(const SVX_SourceEntry* entry) {
  return entry ? entry->nChannelsPerSamplePoint : 0;
}

}  // namespace svx
