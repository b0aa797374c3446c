// The chunk infos of a recording, one CSV line per block read, in a file beside the WAV file
// (rec.wav: rec.chunks.csv), so that a script finds each block's time stamp, counters and
// calibrated rate without this program; `sonvexa play --chunks` feeds them back. Columns:
//   point          first sample point of the block in the recording (0, 1024, ...)
//   points         sample points of the block
//   total_points   the stream's count of points before the block (nTotalPoints)
//   sample_rate    the block's rate as the writer gave it, calibrated or not (%.9g)
//   validity       iValidity in hexadecimal: 2 rate valid, 4 rate calibrated, 8 times valid
//   unix_time      UTC of the block's first point, seconds since 1970 (microseconds)
//   utc            the same as yyyy-mm-ddThh:mm:ss.ssssssZ
//   relative_time  seconds since the stream's start (dRelativeTime)
//   radio_frequency, value_range, latitude, longitude, altitude, speed: as in the record
// A read for which the library had no record adds no line; the line before it then covers it,
// its counter and times moved on by the points between (ChunkInfoAt).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sonvexa.h"

namespace svx::tools {

// rec.wav -> rec.chunks.csv; any other name gets ".chunks.csv" added.
std::string ChunkLogPath(const std::string& wav_path);
// "yyyy-mm-ddThh:mm:ss.ssssssZ" of seconds since 1970.
std::string UtcText(double unix_seconds, int decimals = 6);

struct ChunkLogWriter {
  FILE* file = nullptr;
  std::string path;
};
bool ChunkLogCreate(const std::string& path, ChunkLogWriter* w, std::string* error);
bool ChunkLogAdd(ChunkLogWriter* w, uint64_t point, const SVX_ChunkInfo& ci, std::string* error);
bool ChunkLogFlush(ChunkLogWriter* w, std::string* error);
bool ChunkLogClose(ChunkLogWriter* w, std::string* error);

struct ChunkLogEntry {
  uint64_t point = 0;
  SVX_ChunkInfo info;  // the record as it was read (nPointsInChunk = the block's points)
};
// Reads a log written by ChunkLogAdd (columns found by their names in the first line); false
// with a message naming the line that is wrong.
bool ChunkLogRead(const std::string& path, std::vector<ChunkLogEntry>* entries,
                  std::string* error);
// The record for sample point `point` of the recording: the entry at or before it, moved on by
// the points between (counter, times). False when no entry comes at or before it.
bool ChunkInfoAt(const std::vector<ChunkLogEntry>& entries, uint64_t point, SVX_ChunkInfo* ci);

}  // namespace svx::tools
