#include "jitter_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace svx::tools {

namespace {

constexpr size_t kRecent = 512;

// The packet's extended time stamp in this run: the value nearest to the next point.
int64_t Extend(const JitterBuffer& j, uint32_t ts) {
  uint32_t relative = ts - j.origin;
  return j.next + static_cast<int32_t>(relative - static_cast<uint32_t>(j.next));
}

bool Recent(const JitterBuffer& j, uint16_t sequence) {
  return std::find(j.recent.begin(), j.recent.end(), sequence) != j.recent.end();
}

JitterEntry MakeEntry(const RtpHeader& h, const ChunkRecord* records, int32_t record_count,
                      std::vector<float>&& samples, int32_t points, int64_t now_ms) {
  JitterEntry e;
  e.sequence = h.sequence;
  e.points = points;
  e.arrival_ms = now_ms;
  e.samples = std::move(samples);
  for (int32_t k = 0; k < record_count; ++k) {
    // A record names a point of its own packet; any other is not this packet's to hand on.
    uint32_t offset = records[k].timestamp - h.timestamp;
    if (offset >= static_cast<uint32_t>(points)) continue;
    e.records.push_back(records[k]);
    e.record_offsets.push_back(static_cast<int32_t>(offset));
  }
  return e;
}

int64_t HeldEnd(const JitterBuffer& j) {
  if (j.held.empty()) return j.next;
  const auto& last = *j.held.rbegin();
  return std::max(j.next, last.first + last.second.points);
}

void Insert(JitterBuffer* j, int64_t at, JitterEntry&& e) {
  if (at + e.points <= j->next) {
    if (Recent(*j, e.sequence)) {
      ++j->stats.duplicates;
    } else {
      ++j->stats.late;
    }
    return;
  }
  if (at < j->next) {  // overlaps what has gone out
    ++j->stats.late;
    return;
  }
  if (j->held.count(at)) {
    ++j->stats.duplicates;
    return;
  }
  if (!j->held.empty() && at < j->held.rbegin()->first) ++j->stats.reordered;
  ++j->stats.packets;
  e.run = j->run;
  j->held.emplace(at, std::move(e));
}

}  // namespace

void JitterInit(JitterBuffer* j, int32_t channels, double rate, int32_t latency_ms) {
  *j = JitterBuffer();
  j->channels = channels;
  j->latency_ms = latency_ms;
  // A second of points: the most a gap is held for, the largest step that is not a restart.
  j->max_hold_points = std::max<int64_t>(1, static_cast<int64_t>(rate));
  j->jump_points = j->max_hold_points;
}

void JitterPush(JitterBuffer* j, const RtpHeader& h, const ChunkRecord* records,
                int32_t record_count, bool block_ends, std::vector<float>&& samples,
                int32_t points, int64_t now_ms) {
  if (points <= 0) return;
  JitterEntry e = MakeEntry(h, records, record_count, std::move(samples), points, now_ms);
  e.block_ends = block_ends;
  if (!j->started) {
    j->started = true;
    j->ssrc = h.ssrc;
    j->origin = h.timestamp;
    j->next = 0;
    j->run = 1;
    Insert(j, 0, std::move(e));
    return;
  }
  const bool other = h.ssrc != j->ssrc;
  const int64_t at = other ? 0 : Extend(*j, h.timestamp);
  if (other || std::llabs(at - j->next) > j->jump_points) {
    // Two packets in a row of the new sender, or of the jumped time stamps, make it a restart.
    if (j->candidate && j->candidate_ssrc == h.ssrc &&
        h.sequence == static_cast<uint16_t>(j->candidate_sequence + 1) &&
        h.timestamp == j->candidate_timestamp + static_cast<uint32_t>(j->candidate_entry.points)) {
      const int64_t end = HeldEnd(*j);
      const int32_t first_points = j->candidate_entry.points;
      ++j->stats.restarts;
      ++j->run;
      j->ssrc = h.ssrc;
      j->origin = j->candidate_timestamp - static_cast<uint32_t>(end);
      j->flush_until = end;
      j->recent.clear();
      j->candidate = false;
      Insert(j, end, std::move(j->candidate_entry));
      Insert(j, end + first_points, std::move(e));
      return;
    }
    if (j->candidate) ++j->stats.foreign;
    j->candidate = true;
    j->candidate_ssrc = h.ssrc;
    j->candidate_sequence = h.sequence;
    j->candidate_timestamp = h.timestamp;
    j->candidate_entry = std::move(e);
    return;
  }
  Insert(j, at, std::move(e));
}

bool JitterPop(JitterBuffer* j, int64_t now_ms, bool flush, JitterEntry* out, int64_t* first) {
  while (!j->held.empty()) {
    auto it = j->held.begin();
    if (it->first < j->next) {  // overlaps a packet that went out (hostile time stamps)
      ++j->stats.late;
      j->held.erase(it);
      continue;
    }
    if (it->first == j->next) {
      JitterEntry& e = it->second;
      if (j->sequence_run == e.run) {
        j->stats.lost += static_cast<uint16_t>(e.sequence - j->next_sequence);
      }
      j->sequence_run = e.run;
      j->next_sequence = static_cast<uint16_t>(e.sequence + 1);
      j->recent.push_back(e.sequence);
      if (j->recent.size() > kRecent) j->recent.erase(j->recent.begin());
      *first = it->first;
      j->next += e.points;
      *out = std::move(e);
      j->held.erase(it);
      return true;
    }
    // A gap: wait for the missing packets up to the latency from when the first packet after
    // it arrived, unless too much is held or the run it belongs to has ended.
    int64_t oldest = now_ms;
    for (const auto& h : j->held) oldest = std::min(oldest, h.second.arrival_ms);
    const bool due = flush || j->next < j->flush_until || now_ms - oldest >= j->latency_ms ||
                     JitterDepth(*j) > j->max_hold_points;
    if (!due) return false;
    const int64_t gap = it->first - j->next;
    *out = JitterEntry();
    out->points = static_cast<int32_t>(std::min<int64_t>(gap, 1 << 20));
    out->run = j->run;
    *first = j->next;
    j->stats.concealed += out->points;
    j->next += out->points;
    return true;
  }
  return false;
}

int64_t JitterDepth(const JitterBuffer& j) { return HeldEnd(j) - j.next; }

}  // namespace svx::tools
