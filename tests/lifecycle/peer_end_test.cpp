// How a process's end reaches the others: exit while a thread waits in the library, a forked
// child's exit, a co-attached process that is killed, and an ID of full length across a restart.
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {
namespace {

bool IniHas(const std::string& section, const std::string& key, const std::string& value) {
  for (const IniLine& l : ParseIni(ReadFile(IniPath()))) {
    if (l.section == section && l.key == key && l.value == value) return true;
  }
  return false;
}

// exit() runs the unload hook while a thread still waits in a read and three streams are mapped:
// the process ends normally, and its streams are closed and the table saved as at any exit.
TEST_F(LifecycleTest, ExitWhileAThreadWaitsInARead) {
  for (const char* s : {"LifeExitA", "LifeExitB", "LifeExitC"}) Watch(s);
  // Entries 0, 1, 2 in a fresh table; the reader takes slot 0 of entry 0: handle 0.
  RunPeer({"load", "in", "LifeExitA", "ra", "out", "LifeExitB", "48000", "2", "B", "out",
           "LifeExitC", "48000", "2", "C", "reading", "0", "20000", "exit"});
  EXPECT_TRUE(IniHas("AudioSource1", "StreamID", "LifeExitA"));
  EXPECT_TRUE(IniHas("AudioSource3", "StreamID", "LifeExitC"));
  const std::string next = RunPeer({"load", "table"});
  EXPECT_EQ(IntValue(next, "attach"), 1) << next;
}

// A forked child inherits the library with its parent's instance number; its exit leaves the
// parent's writer, reader and attach count as they were.
TEST_F(LifecycleTest, ForkedChildLeavesItsParentAttached) {
  Watch("LifeFork");
  const std::string out = RunPeer({"load", "out", "LifeFork", "48000", "2", "F", "in", "LifeFork",
                                   "rf", "fork", "mark", "after", "buffer", "LifeFork", "table"});
  if (IntValue(out, "fork") == -1) GTEST_SKIP() << "the system cannot fork";
  EXPECT_EQ(IntValue(out, "fork"), 0) << out;
  const std::string after = Phase(out, "after");
  EXPECT_EQ(IntValue(after, "bufflags"), 2) << after;
  EXPECT_EQ(IntValue(after, "entryflags"), 2) << after;
  EXPECT_EQ(FindSlot(after, "slot", "rf").flags, 1u) << after;
  EXPECT_EQ(FindSlot(after, "mirror", "rf").flags, 1u) << after;
  EXPECT_EQ(IntValue(after, "attach"), 1) << after;
}

// A process that shared the table is killed, so its share of the attach count stays: the one
// still running is the last nonetheless and saves the table.
TEST_F(LifecycleTest, LastLiveProcessSavesTheTableAfterAKilledPeer) {
  Watch("LifeSaved");
  const std::string k_up = Flag("k-up"), s_up = Flag("s-up"), s_go = Flag("s-go");
  PeerRun* k = Start({"load", "signal", k_up, "await", Flag("never")});
  ASSERT_TRUE(AwaitFlag(k_up)) << Output(k);
  PeerRun* s = Start(
      {"load", "out", "LifeSaved", "44100", "1", "kept", "signal", s_up, "await", s_go, "table"});
  ASSERT_TRUE(AwaitFlag(s_up)) << Output(s);
  Kill(&k->process);
  Raise(s_go);
  const std::string out = Finish(s);
  EXPECT_EQ(IntValue(out, "attach"), 2) << out;  // the killed one never counted itself out
  EXPECT_TRUE(IniHas("AudioSource1", "StreamID", "LifeSaved")) << ReadFile(IniPath());
  EXPECT_TRUE(IniHas("AudioSource1", "iSampleRate", "44100"));
}

// A stream ID of the full 40 characters is saved and read back whole, so the next run opens the
// same entry.
TEST_F(LifecycleTest, FortyCharacterIdSurvivesARestart) {
  const std::string id = "Life-Forty-0123456789-0123456789-0123456";
  ASSERT_EQ(id.size(), 40u);
  Watch(id);
  EXPECT_EQ(Value(RunPeer({"load", "out", id, "48000", "2", "D"}), "out"), "255");  // entry 0
  const std::string out = RunPeer({"load", "table", "out", id, "48000", "2", "D"});
  EXPECT_EQ(Split(Values(out, "entry").at(0), '|').at(0), "0 " + id) << out;
  EXPECT_EQ(Value(out, "out"), "255") << out;
}

}  // namespace
}  // namespace svx::test
