// Internal part of the writer side.
#pragma once

#include <cstdint>

namespace svx {

// Points the writer of entry `index` may write now without overrunning an open reader;
// *openReaders gets the number of open readers, *slowest the slot that leaves the least room
// (-1 when no reader is open).
int32_t WriterFreeSpace(int index, int* openReaders, int* slowest = nullptr);

}  // namespace svx
