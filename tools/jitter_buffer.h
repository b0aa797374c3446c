// The receiver's jitter buffer: packets of one sender back in time-stamp order, duplicates and
// late packets dropped, a gap held open for up to the latency and then filled with silence of its
// exact length, a sender that restarts (new SSRC or a jump of its time stamps) followed once two
// packets in a row confirm it. Portable; time comes from the caller in milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rtp_packet.h"

namespace svx::tools {

struct JitterStats {
  int64_t packets = 0;       // accepted into the buffer
  int64_t lost = 0;          // packets never arrived (by sequence number)
  int64_t concealed = 0;     // points of silence put in their place
  int64_t late = 0;          // arrived after their place was played
  int64_t duplicates = 0;
  int64_t reordered = 0;     // arrived after a later packet, still in time
  int64_t restarts = 0;      // the sender started again
  int64_t foreign = 0;       // from another sender, not (yet) followed
};

struct JitterEntry {
  uint16_t sequence = 0;
  int32_t points = 0;
  int64_t arrival_ms = 0;
  std::vector<float> samples;                // points * channels; empty: silence
  std::vector<ChunkRecord> records;          // chunk records of points of this packet
  std::vector<int32_t> record_offsets;       // the point each describes, from the first
  int64_t run = 0;                           // which run of the sender it belongs to
  bool block_ends = false;                   // the sender's writer had written no more
};

struct JitterBuffer {
  int32_t channels = 2;
  int32_t latency_ms = 20;
  int64_t max_hold_points = 48000;  // a gap longer than this is filled at once
  int64_t jump_points = 48000;      // a time-stamp step beyond this is a restart
  bool started = false;
  uint32_t ssrc = 0;
  int64_t next = 0;           // extended time stamp of the next point to hand out
  uint32_t origin = 0;        // the RTP time stamp of extended time stamp 0 of this run
  int64_t run = 0;            // the sender's runs followed so far
  int64_t flush_until = 0;    // gaps before this are filled at once (the run before a restart)
  int64_t sequence_run = 0;   // the run of next_sequence (0: none yet)
  uint16_t next_sequence = 0;
  std::map<int64_t, JitterEntry> held;  // by extended time stamp
  // A packet that may begin a new run of the sender (new SSRC or jump), until its successor.
  bool candidate = false;
  uint32_t candidate_ssrc = 0;
  uint16_t candidate_sequence = 0;
  uint32_t candidate_timestamp = 0;
  JitterEntry candidate_entry;
  // The sequence numbers handed out last: tells duplicates from late packets.
  std::vector<uint16_t> recent;
  JitterStats stats;
};

// rate: points per second (for the limits); latency_ms: how long a gap waits.
void JitterInit(JitterBuffer* j, int32_t channels, double rate, int32_t latency_ms);

// Takes one parsed packet whose payload has been decoded into `samples` (points * channels).
void JitterPush(JitterBuffer* j, const RtpHeader& h, const ChunkRecord* records,
                int32_t record_count, bool block_ends, std::vector<float>&& samples,
                int32_t points, int64_t now_ms);

// The next piece to hand on at now_ms, in order: samples or silence (out->samples empty) with
// out->points; `*first` its extended time stamp. False when nothing is due. With `flush`, all
// that is held goes out, gaps filled.
bool JitterPop(JitterBuffer* j, int64_t now_ms, bool flush, JitterEntry* out, int64_t* first);

// Points held (from the next point to hand out to the end of the newest packet).
int64_t JitterDepth(const JitterBuffer& j);

}  // namespace svx::tools
