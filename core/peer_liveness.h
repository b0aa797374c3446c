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

// Asked by a read or write at every step of its wait on entry `index` through view b: false when
// b is no longer this process's view of the entry (taken over for another stream, or the library
// unloads). At most every 100 ms it also closes, for a writer, the readers whose processes ended,
// and for a reader, the writer whose process ended.
bool WaitMayGoOn(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e, bool writer);
// Milliseconds until WaitMayGoOn looks at entry `index`'s peers again (0: at its next call): how
// long a waiter whose peer wakes it may sleep.
int32_t MsUntilPeerLook(int index);

}  // namespace svx
