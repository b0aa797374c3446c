// Event-history lines for writers and readers coming and going, so that `sonvexa events` and the
// panel show who used a stream and when.
#pragma once

#include "sonvexa.h"

namespace svx {

// Appends "<what> '<stream ID>'", or "Reader '<reader>' <what> '<stream ID>'" when a reader is
// named; both texts are taken from shared memory bounded to their arrays.
void AppendStreamEvent(const char* what, const SVX_SourceEntry& e, const char* reader = nullptr,
                       size_t reader_size = 0);

}  // namespace svx
