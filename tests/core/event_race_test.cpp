// Processes that append to the event history at the same moment: every event is kept once and
// every record shown is complete.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "os.h"
#include "sonvexa.h"
#include "support/process.h"

namespace svx::test {
namespace {

// Eight processes append eight events each at once, as many as the ring holds: afterwards the
// ring holds each of the 64 events exactly once, each with its time. Counted over all rounds:
// events lost and records left blank (no time) or doubled.
TEST(EventRaceTest, AppendsOfSeveralProcessesAtOnceAreAllKeptWhole) {
  UsePrivateConfig();
  constexpr int kPeers = 8, kEach = SVX_EVENT_COUNT / kPeers;
  const int rounds = ExeSuffix().empty() ? 40 : 10;
  int lost = 0, blank = 0, doubled = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = "-" + std::to_string(round);
    const std::string go = TempPath("events-go" + tag), stop = TempPath("events-stop" + tag);
    std::vector<Process> peers(kPeers);
    std::vector<std::string> armed, done;
    for (int k = 0; k < kPeers; ++k) {
      armed.push_back(TempPath("events-armed" + std::to_string(k) + tag));
      done.push_back(TempPath("events-done" + std::to_string(k) + tag));
      ASSERT_TRUE(Spawn({ProgramPath("event_peer"), armed[k], go, done[k], stop,
                         "p" + std::to_string(k), std::to_string(kEach)},
                        &peers[k]));
    }
    auto await = [](const std::string& path) {
      for (int waited = 0; !std::ifstream(path).good(); waited += 5) {
        if (waited > 60000) return false;
        SleepMs(5);
      }
      return true;
    };
    for (const std::string& f : armed) ASSERT_TRUE(await(f)) << f;
    ASSERT_TRUE(WriteFile(go, "go"));
    for (const std::string& f : done) ASSERT_TRUE(await(f)) << f;
    {
      os::SharedMemory shm;
      bool existed = false;
      ASSERT_TRUE(os::SharedMemoryCreate("Sonvexa_SourceTable", sizeof(SVX_SourceTable), &shm,
                                         &existed));
      ASSERT_TRUE(existed && os::SharedMemoryMap(&shm));
      const auto* t = static_cast<const SVX_SourceTable*>(shm.view);
      std::set<std::string> seen;
      for (const SVX_EventEntry& e : t->events) {
        std::string text(e.szText, strnlen(e.szText, sizeof(e.szText)));
        if (e.time.wYear == 0 || text.empty()) {
          ++blank;
        } else if (!seen.insert(text).second) {
          ++doubled;
        }
      }
      for (int k = 0; k < kPeers; ++k) {
        for (int n = 1; n <= kEach; ++n) {
          lost += seen.count("p" + std::to_string(k) + "-" + std::to_string(n)) == 0;
        }
      }
      EXPECT_EQ(t->iEventCount, SVX_EVENT_COUNT);
      os::SharedMemoryClose(&shm);
    }
    ASSERT_TRUE(WriteFile(stop, "stop"));
    for (Process& p : peers) EXPECT_EQ(Wait(&p, 60000), 0);
    for (const std::string& f : armed) RemoveFile(f);
    for (const std::string& f : done) RemoveFile(f);
    RemoveFile(go);
    RemoveFile(stop);
  }
  EXPECT_EQ(lost + blank + doubled, 0)
      << rounds * SVX_EVENT_COUNT << " events appended: " << lost << " lost, " << blank
      << " records blank, " << doubled << " doubled";
}

}  // namespace
}  // namespace svx::test
