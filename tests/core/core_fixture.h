// Fixture for the in-process core tests: every test starts with a new source table read from no
// INI file (so the defaults apply) and ends by detaching, which releases every stream buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "process_state.h"
#include "sonvexa.h"

namespace svx::test {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SVX_SourceTable* table() const { return g_process.table; }
  SVX_SourceEntry& entry(int i) const { return g_process.table->entries[i]; }
  // This process's view of an entry's buffer.
  static SVX_StreamBuffer* view(int i) { return g_process.bufferViews[i].load(); }

  // Opens a writer on `name` with `channels` and returns its handle (test fails on error).
  int32_t OpenWriter(const char* name, int32_t channels, double rate = 44100.0);
  // Opens a reader and returns its handle (test fails on error).
  int32_t OpenReader(const char* name, const char* reader = "reader", int32_t channels = 2);
  // Writes count points of the given channel count whose floats count up from `first`.
  int32_t WriteRamp(int32_t handle, int32_t count, int32_t channels, float first = 1.0f,
                    const SVX_ChunkInfo* ci = nullptr);
  // Buffer of a handle.
  static SVX_StreamBuffer* BufferOf(int32_t handle) { return view(handle / 256); }

  // Texts of the event history, oldest first, the way a display shows them.
  std::vector<std::string> ShownEvents(int lines = SVX_EVENT_COUNT) const;
};

// A record as a writer fills it: 44100 points per second, valid time stamps.
SVX_ChunkInfo WriterChunk(int64_t total_points, double unix_time, double value_range = 1.0);

}  // namespace svx::test
