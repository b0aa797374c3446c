// A process that ends, cleanly or killed, while it has a writer and a reader open.
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"
#include "shared_object.h"

namespace svx::test {
namespace {

// Output flags (field 6) and stray bytes (field 7) of every entry are zero.
void ExpectNoOpenStreams(const std::string& table) {
  std::vector<std::string> entries = Values(table, "entry");
  ASSERT_EQ(entries.size(), 8u) << table;
  for (const std::string& e : entries) {
    std::vector<std::string> f = Split(e, '|');
    ASSERT_EQ(f.size(), 8u) << e;
    EXPECT_EQ(f[6] + "|" + f[7], "0|0") << e;
  }
}

class ProcessEndTest : public LifecycleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProcessEndTest, OnlyTheEndingProcessesWriterAndReadersClose) {
  const bool killed = GetParam();
  Watch("LifeEnd");
  const std::string w_up = Flag("w-up"), w_go = Flag("w-go"), o_up = Flag("o-up"),
                    o_go = Flag("o-go");
  PeerRun* w = Start({"load", "out", "LifeEnd", "48000", "2", "W", "in", "LifeEnd", "rw", "signal",
                      w_up, "await", w_go});
  ASSERT_TRUE(AwaitFlag(w_up)) << Output(w);
  PeerRun* o = Start({"load", "in", "LifeEnd", "ro", "mark", "before", "buffer", "LifeEnd",
                      "signal", o_up, "await", o_go, "mark", "after", "buffer", "LifeEnd"});
  ASSERT_TRUE(AwaitFlag(o_up)) << Output(o);

  const std::string before = Phase(Output(o), "before");
  EXPECT_EQ(IntValue(before, "bufflags"), 2) << before;
  EXPECT_EQ(IntValue(before, "bufwriter"), 1);
  EXPECT_EQ(FindSlot(before, "slot", "rw").owner, 1) << before;
  EXPECT_EQ(FindSlot(before, "slot", "ro").owner, 2) << before;

  if (killed) {
    Kill(&w->process);
  } else {
    Raise(w_go);
    Finish(w);
  }
  Raise(o_go);
  const std::string after = Phase(Finish(o), "after");
  for (const char* tag : {"slot", "mirror"}) {
    SCOPED_TRACE(tag);
    SlotSeen ro = FindSlot(after, tag, "ro");
    EXPECT_TRUE(ro.found) << after;
    EXPECT_EQ(ro.flags, 1u) << "the other process's reader was closed";
    EXPECT_EQ(ro.owner, 2);
    // A killed process cannot clean up; its slot is only freed with the buffer.
    if (!killed) {
      SlotSeen rw = FindSlot(after, tag, "rw");
      EXPECT_TRUE(rw.found) << after;
      EXPECT_EQ(rw.flags, 0u) << "the ended process's reader stayed open";
    }
  }
  if (!killed) {
    EXPECT_EQ(IntValue(after, "bufflags") & 2, 0) << after;
    EXPECT_EQ(IntValue(after, "entryflags") & 2, 0) << after;
  }

  // Once the survivor is gone too, nothing of that run is left.
  const std::string next = RunPeer({"load", "table"});
  EXPECT_EQ(IntValue(next, "attach"), 1);
  EXPECT_EQ(IntValue(next, "last"), 1);
  EXPECT_EQ(Value(next, "events"), "0 0");
  ExpectNoOpenStreams(next);
}

INSTANTIATE_TEST_SUITE_P(ExitOrKill, ProcessEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Killed" : "Exited";
                         });

// The only holder of the table and of a stream buffer is killed: on Windows the objects go with
// it, on Linux they stay behind unowned; either way the next process starts from scratch.
TEST_F(LifecycleTest, NextProcessAfterAKilledOnlyHolderStartsAfresh) {
  Watch("LifeKill");
  const std::string k_up = Flag("k-up");
  PeerRun* k = Start({"load", "out", "LifeKill", "48000", "2", "K", "in", "LifeKill", "rk",
                      "signal", k_up, "await", Flag("never")});
  ASSERT_TRUE(AwaitFlag(k_up)) << Output(k);
  Kill(&k->process);

  const std::string out = RunPeer({"load", "mark", "new", "table", "in", "LifeKill", "rn", "mark",
                                   "opened", "buffer", "LifeKill", "events"});
  const std::string fresh = Phase(out, "new");
  EXPECT_EQ(IntValue(fresh, "attach"), 1) << out;
  EXPECT_EQ(IntValue(fresh, "change"), 0);
  EXPECT_EQ(IntValue(fresh, "last"), 1);
  // Where the killed holder's buffer outlived it, its removal is the one event.
  const bool removed = KilledHoldersLeaveObjects();
  EXPECT_EQ(Value(fresh, "events"), removed ? "1 1" : "0 0");
  if (!removed) {
    EXPECT_EQ(IntValue(fresh, "stray"), 0);
  }
  std::vector<std::string> entries = Values(fresh, "entry");
  ASSERT_EQ(entries.size(), 8u) << out;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(entries[i],
              std::to_string(i) + " Stream" + std::to_string(i + 1) + "||48000|2|0|0|0|0");
  }

  // The killed writer's buffer is a new one too: no writer, no dead reader.
  const std::string opened = Phase(out, "opened");
  EXPECT_EQ(IntValue(opened, "bufflags"), 0) << opened;
  EXPECT_EQ(IntValue(opened, "bufwriter"), 0);
  EXPECT_FALSE(FindSlot(opened, "slot", "rk").found) << opened;
  SlotSeen rn = FindSlot(opened, "slot", "rn");
  EXPECT_EQ(rn.index, 0) << opened;
  EXPECT_EQ(rn.owner, 1);
  std::vector<std::string> events = {"Created 'SonvexaBuffer_LifeKill'",
                                     "Reader 'rn' opened 'LifeKill'"};
  if (removed) {
    events.insert(events.begin(),
                  "Removed 'SonvexaBuffer_LifeKill': every process that had it open has ended");
  }
  EXPECT_EQ(Values(opened, "event"), events);
}

}  // namespace
}  // namespace svx::test
