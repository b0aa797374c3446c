#include "stream_wait.h"

#include <atomic>
#include <cstdio>

#include "process_state.h"
#include "thread.h"
#include "wake.h"

namespace svx {

namespace {

std::atomic_ref<int32_t> Word(int32_t& w) {
  return std::atomic_ref<int32_t>(w);
}

int32_t& ReaderMask(SVX_StreamBuffer* b) {
  return b->unused2;
}
int32_t& WriterWaiters(SVX_StreamBuffer* b) {
  return b->unused1;
}

// This process's wake-up of a waiter role, opened when first used. Two threads may open it at
// the same moment: one handle is kept, the other closed.
const os::WakeEvent* Wakeup(int index, int slot) {
  ProcessState& p = g_process;
  os::WakeEvent& ev = slot < 0 ? p.writerWake[index] : p.readerWake[index][slot];
  std::atomic_ref<intptr_t> handle(ev.handle);
  if (handle.load(std::memory_order_acquire)) return &ev;
  // A prefix of their own: no stream's mapping name ("SonvexaBuffer_...") can take these.
  char name[sizeof(p.bufferMemory[index].name) + 24];
  if (slot < 0) {
    snprintf(name, sizeof(name), "SonvexaWakeW_%s", p.bufferMemory[index].name);
  } else {
    snprintf(name, sizeof(name), "SonvexaWakeR%d_%s", slot, p.bufferMemory[index].name);
  }
  os::WakeEvent fresh;
  if (!os::WakeEventOpen(name, &fresh)) return &ev;  // no wake-ups: the waits only poll
  intptr_t none = 0;
  if (!handle.compare_exchange_strong(none, fresh.handle, std::memory_order_acq_rel)) {
    os::WakeEventClose(&fresh);
  }
  return &ev;
}

}  // namespace

// Set while the library loads: a function's own static would take the runtime's guard, whose
// condition variable holds two semaphores that no unload gives back.
static const int64_t g_counterFrequency = os::PerformanceFrequency();

int64_t WaitClockUs() {
  const int64_t f = g_counterFrequency;
  int64_t c = os::PerformanceCounter();
  return f > 0 ? static_cast<int64_t>(static_cast<double>(c) * 1e6 / static_cast<double>(f)) : 0;
}

// Announce first, then look at the position once more: a peer that publishes after this look
// sees the announcement and wakes us; one that published before it ends the wait at once.
bool WaitForWriter(int index, SVX_StreamBuffer* b, int slot, int32_t write_seen, int32_t ms) {
  const os::WakeEvent* ev = Wakeup(index, slot);
  int32_t bit = static_cast<int32_t>(1u << slot);
  bool woken = false;
  Word(ReaderMask(b)).fetch_or(bit, std::memory_order_seq_cst);
  if (Word(b->iWriteIndex).load(std::memory_order_seq_cst) == write_seen) {
    woken = os::WakeWait(ev, &b->iWriteIndex, write_seen, ms);
  }
  Word(ReaderMask(b)).fetch_and(~bit, std::memory_order_relaxed);
  return woken;
}

bool WaitForReader(int index, SVX_StreamBuffer* b, int slot, int32_t read_seen, int32_t ms) {
  const os::WakeEvent* ev = Wakeup(index, -1);
  bool woken = false;
  Word(WriterWaiters(b)).fetch_add(1, std::memory_order_seq_cst);
  int32_t* word = &b->slots[slot].iReadIndex;
  if (Word(*word).load(std::memory_order_seq_cst) == read_seen) {
    woken = os::WakeWait(ev, word, read_seen, ms);
  }
  Word(WriterWaiters(b)).fetch_sub(1, std::memory_order_relaxed);
  return woken;
}

namespace {
// Per waiter role of each entry (the reader slots, then the writer): the view through which its
// peer was seen to wake it, or none.
std::atomic<const SVX_StreamBuffer*> g_peer_wakes[SVX_SOURCE_COUNT][SVX_SLOT_COUNT + 1];

std::atomic<const SVX_StreamBuffer*>* PeerWakesOf(int index, int slot) {
  if (index < 0 || index >= SVX_SOURCE_COUNT || slot < -1 || slot >= SVX_SLOT_COUNT) return nullptr;
  return &g_peer_wakes[index][slot < 0 ? SVX_SLOT_COUNT : slot];
}
}  // namespace

bool PeerWakes(int index, int slot, const SVX_StreamBuffer* b) {
  auto* seen = PeerWakesOf(index, slot);
  return seen && b && seen->load(std::memory_order_relaxed) == b;
}

void NotePeerWakes(int index, int slot, const SVX_StreamBuffer* b, bool wakes) {
  if (auto* seen = PeerWakesOf(index, slot)) seen->store(wakes ? b : nullptr);
}

void WakeReaders(int index, SVX_StreamBuffer* b) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  uint32_t mask = static_cast<uint32_t>(Word(ReaderMask(b)).load(std::memory_order_relaxed));
  if (!mask) return;
  const os::WakeEvent* evs[SVX_SLOT_COUNT];
  int count = 0;
  for (int k = 0; k < SVX_SLOT_COUNT; ++k) {
    if (mask & (1u << k)) evs[count++] = Wakeup(index, k);
  }
  os::WakeSignalAll(evs, count, &b->iWriteIndex);
}

void WakeWriter(int index, SVX_StreamBuffer* b, int slot) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (Word(WriterWaiters(b)).load(std::memory_order_relaxed) <= 0) return;
  os::WakeSignal(Wakeup(index, -1), &b->slots[slot].iReadIndex);
}

void WakeAllWaiters(int index, SVX_StreamBuffer* b) {
  if (!b || index < 0 || index >= SVX_SOURCE_COUNT) return;
  ProcessState& p = g_process;
  // Only this process's own waiters matter, and only roles whose wake-ups are open here.
  const os::WakeEvent* evs[SVX_SLOT_COUNT];
  int count = 0;
  for (int k = 0; k < SVX_SLOT_COUNT; ++k) {
    if (std::atomic_ref<intptr_t>(p.readerWake[index][k].handle).load()) {
      evs[count++] = &p.readerWake[index][k];
    }
  }
  os::WakeSignalAll(evs, count, &b->iWriteIndex);
  if (std::atomic_ref<intptr_t>(p.writerWake[index].handle).load()) {
    for (SVX_ConnectionSlot& s : b->slots) os::WakeSignal(&p.writerWake[index], &s.iReadIndex);
  }
}

void CloseWakeups(int index) {
  // Another thread may be opening or using one this moment: each handle is taken out in one step
  // and closed here; a waiter that still held it ends its step by its time-out.
  ProcessState& p = g_process;
  auto close = [](os::WakeEvent& ev) {
    os::WakeEvent taken;
    taken.handle = std::atomic_ref<intptr_t>(ev.handle).exchange(0, std::memory_order_acq_rel);
    if (taken.handle) os::WakeEventClose(&taken);
  };
  close(p.writerWake[index]);
  for (os::WakeEvent& ev : p.readerWake[index]) close(ev);
  for (auto& seen : g_peer_wakes[index]) seen.store(nullptr);
}

}  // namespace svx
