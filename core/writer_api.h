// Internal part of the writer side.
#pragma once

#include <cstdint>

namespace svx {

// Points the writer of entry `index` may write now without overrunning an open reader;
// *openReaders gets the number of open readers, *slowest the slot that leaves the least room
// (-1 when no reader is open) and *slowestRead its read position as this look saw it.
int32_t WriterFreeSpace(int index, int* openReaders, int* slowest = nullptr,
                        int32_t* slowestRead = nullptr);

}  // namespace svx
