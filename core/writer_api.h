// Internal part of the writer side.
#pragma once

#include <cstdint>

namespace svx {

// Points the writer of entry `index` may write now without overrunning an open reader;
// *openReaders gets the number of open readers.
int32_t WriterFreeSpace(int index, int* openReaders);

}  // namespace svx
