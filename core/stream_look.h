// How the library's own roles reach the streams beside the exported calls. The player reads
// its connection through SVX_ReadInputSamplePoints like any reader (counted, waking the writer);
// the control panel only looks, through a StreamLook: it counts as a call in flight for as long
// as it lasts, so that no view it handed out is unmapped while it is used.
#pragma once

#include "process_state.h"

namespace svx {

class StreamLook {
 public:
  // This process's view of an entry's stream, or none; valid while the look lasts.
  SVX_StreamBuffer* View(int index) const {
    return index >= 0 && index < SVX_SOURCE_COUNT ? g_process.bufferViews[index].load() : nullptr;
  }

 private:
  CallGuard guard_;  // before any view is taken
};

}  // namespace svx
