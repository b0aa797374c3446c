// The chunk records beside the ring and the SegmentMap that finds them, as writer and readers of
// other processes use them at the same time.
//
// Chunk slot k holds the record of the block that started in segment k, and SegmentMap entry k
// says where that block starts. The entry's block start is the record's seal: the writer sets it
// to -1 before it rewrites the record and to the block start after, and a reader copies the
// record between two looks at the seal and drops the copy when they differ. A block start comes
// back unchanged only a lap later; a reader also drops a copy that the writer may have rewritten
// after going round the ring once (it can only do so behind the reader).
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// Stores the writer's record of the block [start, end) (ring positions, end after the last point
// written) in the chunk slot of its first segment, as it is given, and points the segments it
// covers to it. Entries of records whose blocks the new block overwrote are sealed shut.
void StoreChunkRecord(SVX_StreamBuffer* b, const SVX_ChunkInfo& record, int32_t start,
                      int32_t end, int32_t count, int32_t L);

// The record of the block that starts within 128 floats of `position` (distance around the ring
// of n channels), copied whole into *out; -1 when there is none, when the block has not been
// published yet, or when the record changed while it was copied. *offset: signed distance from
// the block start in sample points.
int CopyChunkForPosition(const SVX_StreamBuffer* b, int32_t position, int32_t n,
                         SVX_ChunkInfo* out, int32_t* offset);

// The record written last, copied whole into *out; false when there is none (or the writer kept
// rewriting it while it was copied).
bool CopyNewestChunk(const SVX_StreamBuffer* b, SVX_ChunkInfo* out);

}  // namespace svx
