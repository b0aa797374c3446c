// The jitter buffer fed packets in the orders a network makes: what comes out (in order, gaps
// filled with silence of their exact length) and what it counts.
#include "jitter_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace svx::tools {
namespace {

// At 48000 Hz, 48 points last one millisecond, so packets arriving a millisecond apart carry time
// stamps that keep pace with the arrival clock.
constexpr int32_t kPoints = 48;

struct In {
  uint32_t ssrc;
  uint16_t seq;
  uint32_t ts;
  int64_t at_ms;  // arrival
};

// What came out: "s<seq>" for a packet, "-<points>" for silence.
struct Output {
  std::vector<std::string> out;
  int64_t points = 0;
  JitterStats stats;
};

// Runs the packets through one buffer and notes each piece that comes out. The buffer is drained
// before each push as well as after it, so that a gap whose wait ended before this arrival is
// already silence when the packet gets in. Without the first drain a packet that came too late
// could still fill its gap.
Output Feed(const std::vector<In>& packets, int32_t latency_ms = 5) {
  JitterBuffer j;
  JitterInit(&j, 1, 48000, latency_ms);
  Output r;
  int64_t expect_first = 0;
  auto drain = [&](int64_t now, bool flush) {
    JitterEntry e;
    int64_t first = 0;
    while (JitterPop(&j, now, flush, &e, &first)) {
      // The first piece must start at point 0, whatever time stamp the sender began with, and each
      // later one where the last ended; silence counts like audio.
      EXPECT_EQ(first, expect_first) << "pieces follow each other without gap or overlap";
      expect_first = first + e.points;
      r.points += e.points;
      r.out.push_back(e.samples.empty() ? "-" + std::to_string(e.points)
                                        : "s" + std::to_string(e.sequence));
    }
  };
  for (const In& p : packets) {
    drain(p.at_ms, false);
    RtpHeader h;
    h.ssrc = p.ssrc;
    h.sequence = p.seq;
    h.timestamp = p.ts;
    std::vector<float> s(kPoints, static_cast<float>(p.seq));
    JitterPush(&j, h, nullptr, 0, false, std::move(s), kPoints, p.at_ms);
    drain(p.at_ms, false);
  }
  // A last look one second after the final arrival lets any wait still open run out, without
  // asking for a flush.
  drain(packets.empty() ? 0 : packets.back().at_ms + 1000, false);
  r.stats = j.stats;
  return r;
}

// Packets of sender 1 with sequence numbers `seqs` (time stamps following them), one a millisecond.
std::vector<In> Seqs(const std::vector<int>& seqs, uint32_t ssrc = 1, uint32_t ts0 = 5000,
                     uint16_t seq0 = 10, int64_t t0 = 0) {
  std::vector<In> v;
  int64_t t = t0;
  for (int s : seqs) {
    // Both numbers wrap as they do on the wire. With seq0 65534 the third packet gets sequence 0;
    // with ts0 0xFFFFFFFF - 100 the fourth gets time stamp 43, so the two wraps fall on different
    // packets.
    v.push_back({ssrc, static_cast<uint16_t>(seq0 + s), ts0 + static_cast<uint32_t>(s * kPoints), t++});
  }
  return v;
}

std::vector<In> Cat(std::vector<In> a, const std::vector<In>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only packets taken in count as packets: "one twice" pushes four and counts three, and the late
// and the stray one are left out too. Neighbouring losses come out as one piece of silence, so
// three lost packets give "-144" and not three times "-48".
TEST(JitterBuffer, OrdersOfArrival) {
  struct Case {
    const char* what;
    std::vector<In> packets;
    std::vector<std::string> out;
    JitterStats stats;  // packets, lost, concealed, late, duplicates, reordered, restarts, foreign
  };
  std::vector<In> burst = Seqs({0, 2, 1, 3});
  for (In& p : burst) p.at_ms = 0;  // all at once: the swap is in time
  // Packet 2 arrives at 1 ms, so with a latency of 5 the gap is filled at 6 ms. Packet 1 arrives
  // at 9 ms and is dropped, which leaves one lost, 48 points concealed and one late.
  std::vector<In> late = Seqs({0, 2, 3, 4, 5, 6, 7, 8, 9, 1});  // 1 comes 9 ms later: too late
  // The sequence runs on from 12 to 13 while the time stamps leap ten seconds ahead. That counts
  // as a restart, and the 480000 points between are not filled with silence.
  std::vector<In> jump = Cat(Seqs({0, 1, 2}), Seqs({3, 4}, 1, 5000 + 48000 * 10, 10, 3));
  std::vector<In> wrap = Seqs({0, 1, 2, 3}, 1, 0xFFFFFFFFu - 100, 65534);
  const Case cases[] = {
      {"in order", Seqs({0, 1, 2, 3}), {"s10", "s11", "s12", "s13"}, {4, 0, 0, 0, 0, 0, 0, 0}},
      {"two swapped", burst, {"s10", "s11", "s12", "s13"}, {4, 0, 0, 0, 0, 1, 0, 0}},
      {"one lost", Seqs({0, 1, 3, 4}), {"s10", "s11", "-48", "s13", "s14"}, {4, 1, 48, 0, 0, 0, 0, 0}},
      {"three lost", Seqs({0, 4, 5}), {"s10", "-144", "s14", "s15"}, {3, 3, 144, 0, 0, 0, 0, 0}},
      {"one twice", Seqs({0, 1, 1, 2}), {"s10", "s11", "s12"}, {3, 0, 0, 0, 1, 0, 0, 0}},
      {"one twice, held", Cat(Seqs({0}), {{1, 12, 5000 + 96, 1}, {1, 12, 5000 + 96, 1}, {1, 11, 5048, 1}}),
       {"s10", "s11", "s12"}, {3, 0, 0, 0, 1, 1, 0, 0}},
      {"too late", late, {"s10", "-48", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"},
       {9, 1, 48, 1, 0, 0, 0, 0}},
      {"new sender", Cat(Seqs({0, 1, 2}), Seqs({0, 1, 2}, 2, 777, 500, 3)),
       {"s10", "s11", "s12", "s500", "s501", "s502"}, {6, 0, 0, 0, 0, 0, 1, 0}},
      {"time stamps jump", jump, {"s10", "s11", "s12", "s13", "s14"}, {5, 0, 0, 0, 0, 0, 1, 0}},
      {"one stray packet of another sender", Cat(Cat(Seqs({0, 1}), {{9, 3, 123, 2}}), Seqs({2, 3}, 1, 5000, 10, 3)),
       {"s10", "s11", "s12", "s13"}, {4, 0, 0, 0, 0, 0, 0, 0}},
      {"sequence and time stamps wrap", wrap, {"s65534", "s65535", "s0", "s1"}, {4, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Output r = Feed(c.packets);
    EXPECT_EQ(r.out, c.out) << c.what;
    const JitterStats& s = r.stats;
    EXPECT_EQ(s.packets, c.stats.packets) << c.what;
    EXPECT_EQ(s.lost, c.stats.lost) << c.what;
    EXPECT_EQ(s.concealed, c.stats.concealed) << c.what;
    EXPECT_EQ(s.late, c.stats.late) << c.what;
    EXPECT_EQ(s.duplicates, c.stats.duplicates) << c.what;
    EXPECT_EQ(s.reordered, c.stats.reordered) << c.what;
    EXPECT_EQ(s.restarts, c.stats.restarts) << c.what;
  }
}

TEST(JitterBuffer, AGapWaitsForTheLatencyThenIsFilled) {
  // A latency of 0 is the edge case: the gap is filled as soon as a packet behind it has arrived.
  for (int32_t latency : {0, 5, 20}) {
    JitterBuffer j;
    JitterInit(&j, 1, 48000, latency);
    auto push = [&](uint16_t seq, int64_t now) {
      RtpHeader h;
      h.ssrc = 1;
      h.sequence = seq;
      h.timestamp = seq * kPoints;
      JitterPush(&j, h, nullptr, 0, false, std::vector<float>(kPoints), kPoints, now);
    };
    JitterEntry e;
    int64_t first = 0;
    push(0, 100);
    ASSERT_TRUE(JitterPop(&j, 100, false, &e, &first));  // in order: out at once
    push(2, 101);
    // The depth reaches from the next point due to the end of the newest packet held, gap
    // included: 48 missing points and 48 held make 96.
    EXPECT_EQ(JitterDepth(j), 2 * kPoints);
    // The wait counts from the arrival of the packet behind the gap. With a latency of 5 nothing
    // comes out at 105 and the silence does at 106. With 0 the earlier moment would lie before
    // that arrival, so it is not tried.
    if (latency > 0) {
      EXPECT_FALSE(JitterPop(&j, 101 + latency - 1, false, &e, &first)) << latency;
    }
    ASSERT_TRUE(JitterPop(&j, 101 + latency, false, &e, &first)) << latency;
    EXPECT_TRUE(e.samples.empty());
    EXPECT_EQ(e.points, kPoints);
    // Once the gap is filled the held packet is next in order and comes out at the same moment,
    // with no wait of its own.
    ASSERT_TRUE(JitterPop(&j, 101 + latency, false, &e, &first));
    EXPECT_EQ(e.sequence, 2);
    EXPECT_EQ(JitterDepth(j), 0);
  }
}

TEST(JitterBuffer, RecordsKeepThePointTheyName) {
  JitterBuffer j;
  JitterInit(&j, 1, 48000, 5);
  RtpHeader h;
  h.ssrc = 1;
  h.timestamp = 1000;
  ChunkRecord records[3];
  // An offset is the record's time stamp less the packet's, and must lie in 0 to 47 for a packet
  // of 48 points. So 1000 gives 0, 1030 gives 30, and 1048 gives 48 and is left out.
  records[0].timestamp = 1000;  // first point
  records[1].timestamp = 1030;  // inside
  records[2].timestamp = 1048;  // the next packet's: not this one's
  for (ChunkRecord& r : records) r.info.iStructSize = 256;
  JitterPush(&j, h, records, 3, true, std::vector<float>(kPoints), kPoints, 0);
  JitterEntry e;
  int64_t first = 0;
  ASSERT_TRUE(JitterPop(&j, 0, false, &e, &first));
  EXPECT_EQ(e.record_offsets, (std::vector<int32_t>{0, 30}));
  EXPECT_TRUE(e.block_ends);
}

}  // namespace
}  // namespace svx::tools
