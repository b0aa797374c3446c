// Who holds a stream's reader slots and its writer side, and the handles that name them.
//
// Among processes, a slot or the writer side belongs to whoever sets its claim word from 0 to
// its instance number in one compare-and-swap; only the holder (or, once the holder's process
// has ended, the one whose swap takes the claim from that dead number) changes the slot's flags,
// and it gives the claim back only after the flags are cleared. The flags and iOwnerInstance /
// iWriterInstance are what the claim's holder publishes for everybody else to see.
// The claim words are words the layout leaves unused: a slot's first reserved word, and the
// second reserved word of slot 0 for the writer side (no reader uses either).
//
// Within a process, a record per connection says which of them this process's callers hold, and
// counts the calls inside each, so that a close waits for a read or write of another thread
// before the slot or the writer side can go to anybody else. A handle this process does not hold
// (closed, taken back, another process's) is refused by every call.
#pragma once

#include <atomic>
#include <cstdint>

#include "sonvexa.h"

namespace svx {

// Handles: entry index * 256 + slot index for a reader, entry index * 256 + 255 for a writer.
inline constexpr int32_t kWriterHandleSlot = SVX_WRITER_HANDLE_SLOT;
inline int32_t ReaderHandle(int index, int slot) {
  return index * 256 + slot;
}
inline int32_t WriterHandle(int index) {
  return index * 256 + kWriterHandleSlot;
}

inline int32_t& SlotClaim(SVX_ConnectionSlot& s) {
  return s.reserved[0];
}
inline int32_t& WriterClaim(SVX_StreamBuffer* b) {
  return b->slots[0].reserved[1];
}

// This process's record of one connection.
struct ConnectionRecord {
  std::atomic<int32_t> held{0};    // 1 while a caller of this process has it open
  std::atomic<int32_t> inside{0};  // calls on it that are running
};

// A call on a connection: counted for as long as it runs. held() is false when this process
// does not hold the connection (then the call must not touch it).
class ConnectionUse {
 public:
  explicit ConnectionUse(ConnectionRecord* r);
  ~ConnectionUse();
  ConnectionUse(const ConnectionUse&) = delete;
  ConnectionUse& operator=(const ConnectionUse&) = delete;
  // Asked again while a call waits: a close of another thread ends the wait.
  bool held() const;

 private:
  ConnectionRecord* record_;
};

ConnectionRecord* ReaderRecord(int index, int slot);
ConnectionRecord* WriterRecord(int index);

// Takes slot j for this process if nobody claims it.
bool ClaimSlot(SVX_ConnectionSlot& s);
// Closes a slot this process holds (its caller's close, or an open that takes it back): the
// record first, then the in-use flag and the mirror, and the claim once no call of another thread
// is inside. False when this process does not hold it. `locked`: the caller holds the process's
// slot lock already.
bool CloseHeldSlot(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e, int slot,
                   bool locked = false);

// The writer side: claims it for this process unless a live process other than this one holds
// it (false: another writer). A claim that is being set or given back this moment is waited for.
bool ClaimWriter(int index, SVX_StreamBuffer* b);
// Closes the writer side this process holds; false when it does not hold it.
bool CloseHeldWriter(int index, SVX_StreamBuffer* b, SVX_SourceEntry* e);

// Copies a slot into the table's mirror of it (for displays) word by word: other threads and
// processes may change its words meanwhile.
void MirrorSlot(SVX_SourceEntry* e, int slot, SVX_ConnectionSlot& s);

// Forgets every connection this process holds on an entry whose view goes away.
void ForgetConnections(int index);

// The view, entry index and entry of a writer handle (low byte 255), or none.
SVX_StreamBuffer* ResolveWriterHandle(int32_t handle, int* entryIndex, SVX_SourceEntry** entry);

}  // namespace svx
