// Ring positions in shared memory are published after the data they cover: stores release,
// loads acquire, so that the other process never sees a position ahead of its data.
#pragma once

#include <atomic>
#include <cstdint>

#include "os.h"

namespace svx {

inline int32_t LoadAcquire(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_acquire);
}

// Flag words (a slot's iSlotFlags) that another thread or process may change at any moment.
inline uint32_t LoadAcquire(const uint32_t& field) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_acquire);
}

// Clears `bits` in one indivisible step; returns the word as it was before.
inline uint32_t ClearBits(uint32_t& field, uint32_t bits) {
  return std::atomic_ref<uint32_t>(field).fetch_and(~bits, std::memory_order_acq_rel);
}

// Sets `bits` in one indivisible step; returns the word as it was before.
inline uint32_t SetBits(uint32_t& field, uint32_t bits) {
  return std::atomic_ref<uint32_t>(field).fetch_or(bits, std::memory_order_acq_rel);
}

inline void StoreRelease(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

inline void StoreRelease(uint32_t& field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

// Counters that several processes change: one indivisible step, wrapping instead of overflowing
// when another process left nonsense there. Returns the new value.
inline int32_t AtomicAdd(int32_t& field, int32_t delta) {
  return std::atomic_ref<int32_t>(field).fetch_add(delta, std::memory_order_acq_rel) + delta;
}

inline bool CompareExchange(int32_t& field, int32_t& expected, int32_t desired) {
  return std::atomic_ref<int32_t>(field).compare_exchange_strong(expected, desired,
                                                                 std::memory_order_acq_rel);
}

// Values of a source entry that a writer changes while readers look (full scale, sample rate):
// read and written whole, in no particular order with anything else.
inline double LoadRelaxed(const double& field) {
  return std::atomic_ref<double>(const_cast<double&>(field)).load(std::memory_order_relaxed);
}

inline void StoreRelaxed(double& field, double value) {
  std::atomic_ref<double>(field).store(value, std::memory_order_relaxed);
}

// Waits, at most max_ms, until another process has stored a non-zero value in the field: the
// creator of a shared object sets such a field last, when the object is ready to use.
inline void WaitUntilSet(const int32_t& field, int32_t max_ms) {
  for (int32_t waited = 0; LoadAcquire(field) == 0 && waited < max_ms; waited += 5) {
    os::SleepMs(5);
  }
}

}  // namespace svx
