// The machine-wide ring of the last 64 events, inside the source table.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "sonvexa.h"

namespace svx {

// Adds one entry (text cut to 255 characters) with the current UTC time. The entry is claimed
// in one step and carries year 0 until it is complete.
void AppendEvent(const char* text);
// The same into a table that this process is filling or leaving (not, or no longer, its own).
void AppendEventTo(SVX_SourceTable* t, const char* text);
// printf-style convenience for the core's own texts.
void AppendEventf(const char* format, const char* arg);
void ClearEventHistory();

// Copies a record of the ring as every display of it should: false when it is being written
// (year 0) or was rewritten while it was copied; such a record is not shown.
inline bool ReadEventRecord(const SVX_EventEntry& record, SVX_EventEntry* out) {
  auto year = [&record] {
    return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(record.time.wYear))
        .load(std::memory_order_acquire);
  };
  const uint16_t before = year();
  if (before == 0) return false;
  memcpy(out, &record, sizeof(*out));
  std::atomic_thread_fence(std::memory_order_acquire);
  SVX_SystemTime again;
  memcpy(&again, &record.time, sizeof(again));
  if (year() != before || memcmp(&again, &out->time, sizeof(again)) != 0) return false;
  return true;
}

}  // namespace svx
