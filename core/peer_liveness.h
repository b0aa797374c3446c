// Which of the processes that share the table still run: dead readers and writers are closed by
// whoever waits for them or needs their place, never while data flows.
#pragma once

#include <cstdint>

#include "process_state.h"

namespace svx {

// True while the process that attached with `instance` runs (this process included). Without a
// table nobody can tell: true.
bool InstanceAlive(int32_t instance);

// Closes the reader slots whose processes ended, as their own SVX_CloseAudioInput would have,
// and logs each; returns how many it closed.
int CloseDeadReaders(SVX_StreamBuffer* b, SVX_SourceEntry* e);
// Marks the writer side closed when the process that opened it ended; true when it did.
bool CloseDeadWriter(SVX_StreamBuffer* b, SVX_SourceEntry* e);
// True when a live process has the writer open or a reader slot in use.
bool StreamInUse(const SVX_StreamBuffer* b);
// True when a live process other than this one has the table.
bool OtherProcessesAlive();

}  // namespace svx
