// Reader slots claimed and given back at the same moment by many threads in several processes,
// while other readers' processes are killed in the middle of it: every live reader keeps its own
// slot and every point, and no open reader is ever refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "stream_fixture.h"
#include "support/process.h"

namespace svx::test {
namespace {

using Clock = std::chrono::steady_clock;

struct StormCase {
  const char* stream;
  int processes, threads;  // readers that live through the storm
  int victim_threads;      // 0: nobody is killed; else processes with this many readers, killed
  int ms;
};

class StormTest : public StreamFixture {
 protected:
  void Storm(const StormCase& c);
};

void StormTest::Storm(const StormCase& c) {
  const std::string stream = c.stream;
  Prime(stream, 2);
  const std::string stop = HandshakeFile("stop");
  const std::string writer_ready = HandshakeFile("writer-ready");
  Peer* writer = Start("writer", {"stream=" + stream, "points=1000000000000", "block=1024",
                                  "timeout=200", "ready=" + writer_ready, "until=" + stop});
  AwaitFile(writer_ready);
  std::vector<Peer*> storms;
  for (int i = 0; i < c.processes; ++i) {
    std::string ready = HandshakeFile("ready-" + std::to_string(i));
    storms.push_back(Start("storm", {"stream=" + stream, "name=s" + std::to_string(i),
                                     "threads=" + std::to_string(c.threads), "ready=" + ready,
                                     "stop=" + stop}));
    AwaitFile(ready);
  }
  int killed = 0;
  std::mt19937 rng(12345);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(c.ms);
  while (Clock::now() < end) {
    if (c.victim_threads == 0) {
      SleepMs(50);
      continue;
    }
    // A victim lives long enough to open, read and close a few times, then dies anywhere.
    Peer* victim = Start("storm", {"stream=" + stream, "name=v" + std::to_string(killed),
                                   "threads=" + std::to_string(c.victim_threads),
                                   "stop=" + stop});
    SleepMs(150 + static_cast<int>(rng() % 250));
    Kill(&victim->process);
    victim->done = true;
    ++killed;
  }
  Publish(stop);
  long long opens = 0, full = 0, reads = 0, misplaced = 0, refused = 0;
  for (Peer* p : storms) {
    const std::string& out = FinishOk(p);
    opens += FieldNumber(out, "opens");
    full += FieldNumber(out, "full");
    reads += FieldNumber(out, "reads");
    misplaced += FieldNumber(out, "misplaced");
    refused += FieldNumber(out, "refused");
    EXPECT_EQ(FieldNumber(out, "refused"), 0) << out;
    EXPECT_EQ(FieldNumber(out, "misplaced"), 0) << out;
  }
  FinishOk(writer);
  printf("%s: %lld opens (%lld refused for want of a slot), %lld reads, %d processes killed: "
         "%lld misplaced, %lld refused\n",
         stream.c_str(), opens, full, reads, killed, misplaced, refused);
  RecordProperty("opens", std::to_string(opens));
  RecordProperty("misplaced", std::to_string(misplaced));
  RecordProperty("refused", std::to_string(refused));
  EXPECT_GT(opens, 100);
  EXPECT_GT(reads, 100);
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(refused, 0);
}

// Threads of one process, of several processes, and several processes while others die.
TEST_F(StormTest, SixteenThreadsOfOneProcess) {
  Storm({"StormThreads", 1, 16, 0, 4000});
}

TEST_F(StormTest, FourProcessesOfFourThreads) {
  Storm({"StormProcesses", 4, 4, 0, 4000});
}

TEST_F(StormTest, FourProcessesWhileOthersAreKilled) {
  Storm({"StormKills", 4, 4, 3, 6000});
}

}  // namespace
}  // namespace svx::test
