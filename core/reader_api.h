// Internal part of the reader side.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// Fills a reader's record (iStructSize exactly 256) from the chunk stored for ring position p,
// shifted to p; returns 1 when a stored record was found.
int FillReaderChunkInfo(const SVX_StreamBuffer* buffer, const SVX_SourceEntry* entry, int32_t p,
                        SVX_ChunkInfo* ci);

// A read that brought nothing fills a reader's record (iStructSize exactly 256) with what the
// stream is now: SVX_CHUNK_WRITER_OPEN and the writer's rate, or iValidity 0 without a writer.
void FillStreamState(SVX_StreamBuffer* buffer, SVX_SourceEntry* entry, SVX_ChunkInfo* ci);

}  // namespace svx
