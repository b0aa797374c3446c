// Internal part of the reader side.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// Fills a reader's record (iStructSize exactly 256) from the chunk stored for ring position p,
// shifted to p; returns 1 when a stored record was found.
int FillReaderChunkInfo(const SVX_StreamBuffer* buffer, const SVX_SourceEntry* entry, int32_t p,
                        SVX_ChunkInfo* ci);

}  // namespace svx
