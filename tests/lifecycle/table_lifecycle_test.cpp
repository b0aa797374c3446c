// The source table across processes: created and filled by the first, joined by later ones,
// saved to the INI file by the last one, gone afterwards; instance numbers.
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"
#include "shared_object.h"

namespace svx::test {
namespace {

// An entry as the peer prints it (see lifecycle_peer.cpp) when it holds only INI values.
std::string Entry(int i, const std::string& id, const std::string& description = "",
                  const std::string& rate = "48000", int channels = 2, int day = 0) {
  return std::to_string(i) + " " + id + "|" + description + "|" + rate + "|" +
         std::to_string(channels) + "|0|" + std::to_string(day) + "|0|0";
}

std::string DefaultEntry(int i) {
  return Entry(i, "Stream" + std::to_string(i + 1));
}

// A table that was just created: counted once, every other field zero.
void ExpectNewTable(const std::string& table) {
  EXPECT_EQ(IntValue(table, "attach"), 1);
  EXPECT_EQ(IntValue(table, "change"), 0);
  EXPECT_EQ(IntValue(table, "last"), 1);
  EXPECT_EQ(Value(table, "events"), "0 0");
  EXPECT_EQ(IntValue(table, "stray"), 0);
}

std::vector<IniLine> SourceSection(int n, const std::string& id, const std::string& description,
                                   const std::string& rate, const std::string& day) {
  const std::string s = "AudioSource" + std::to_string(n);
  return {{s, "StreamID", id},
          {s, "Description", description},
          {s, "iSampleRate", rate},
          {s, "nChannelsPerSamplePoint", "2"},
          {s, "iDisableOutput", "0"},
          {s, "iDayLastUsed", day},
          {s, "d", ""}};
}

TEST_F(LifecycleTest, FirstProcessFillsTableFromDefaultsLastOneSavesItNextStartsAfresh) {
  Watch("LifeRate");
  const std::string out = RunPeer({"load", "mark", "new", "table", "out", "LifeRate", "44100.9",
                                   "2", "Rate test", "mark", "open", "table"});
  const std::string fresh = Phase(out, "new");
  ExpectNewTable(fresh);
  std::vector<std::string> entries = Values(fresh, "entry");
  ASSERT_EQ(entries.size(), 8u) << out;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i], DefaultEntry(i));

  // The writer took entry 0 (never used) and stamped it with today's day number.
  const std::string open = Phase(out, "open");
  EXPECT_EQ(Value(out, "out"), "255");  // entry 0's writer
  std::vector<std::string> opened = Split(Values(open, "entry").at(0), '|');
  ASSERT_EQ(opened.size(), 8u);
  EXPECT_EQ(opened[0], "0 LifeRate");
  const std::string day = opened[5];
  EXPECT_GT(std::stoi(day), 16019);

  // The last detach wrote the "About" section and then all eight sources, keys in order.
  std::vector<IniLine> ini = ParseIni(ReadFile(IniPath()));
  ASSERT_GE(ini.size(), 2u) << ReadFile(IniPath());
  EXPECT_EQ(ini[0].section + "/" + ini[0].key, "About/i1");
  EXPECT_NE(ini[0].value.find("in_Sonvexa"), std::string::npos) << ini[0].value;
  EXPECT_EQ(ini[1], (IniLine{"About", "i2", LibraryPath()}));
  std::vector<IniLine> expected = {{"About", "i3", ""}, {"About", "d", ""}};
  for (int n = 1; n <= 8; ++n) {
    std::vector<IniLine> s = n == 1
                                 ? SourceSection(1, "LifeRate", "Rate test", "44100", day)
                                 : SourceSection(n, "Stream" + std::to_string(n), "", "48000", "0");
    expected.insert(expected.end(), s.begin(), s.end());
  }
  EXPECT_EQ(std::vector<IniLine>(ini.begin() + 2, ini.end()), expected) << ReadFile(IniPath());

  // With nobody left the table went away: the next process creates it anew from the file.
  EXPECT_FALSE(SharedObjectExists(kTableObject));
  EXPECT_FALSE(SharedObjectExists("SonvexaBuffer_LifeRate"));
  const std::string again = RunPeer({"load", "table"});
  ExpectNewTable(again);
  entries = Values(again, "entry");
  ASSERT_EQ(entries.size(), 8u) << again;
  EXPECT_EQ(entries[0], Entry(0, "LifeRate", "Rate test", "44100", 2, std::stoi(day)));
  for (int i = 1; i < 8; ++i) EXPECT_EQ(entries[i], DefaultEntry(i));
}

TEST_F(LifecycleTest, SecondProcessCountsItselfInWithoutReadingTheIniFile) {
  Watch("LifeTwo");
  const std::string a_up = Flag("a-up"), a_go = Flag("a-go");
  PeerRun* a = Start({"load", "signal", a_up, "await", a_go});
  ASSERT_TRUE(AwaitFlag(a_up)) << Output(a);

  // Whatever the file says now, the table already exists and keeps its entries.
  ASSERT_TRUE(WriteFile(IniPath(),
                        "[AudioSource1]\r\nStreamID=Changed\r\niSampleRate=8000\r\n"
                        "nChannelsPerSamplePoint=1\r\n[AudioSource2]\r\nStreamID=Other\r\n"));
  const std::string b =
      RunPeer({"load", "table", "out", "LifeTwo", "48000", "2", "", "buffer", "LifeTwo"});
  EXPECT_EQ(IntValue(b, "attach"), 2);
  EXPECT_EQ(IntValue(b, "last"), 2);
  EXPECT_EQ(IntValue(b, "bufwriter"), 2) << "InstanceNumber of the second process";
  std::vector<std::string> entries = Values(b, "entry");
  ASSERT_EQ(entries.size(), 8u) << b;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i], DefaultEntry(i));

  Raise(a_go);
  Finish(a);
}

// A large INI file keeps the process that creates the table reading for a while. Two processes
// start at once: the one that joins meanwhile must wait until the table is filled (not use it
// half-filled), and the creator's finish must not take back the instance number handed out to
// the other one.
TEST_F(LifecycleTest, ProcessJoiningWhileALargeIniFileIsReadWaitsForTheFilledTable) {
  // The sources after 10 MB of another section, so that every lookup of a key goes through it.
  std::string sources;
  for (int n = 1; n <= 8; ++n) {
    sources += "[AudioSource" + std::to_string(n) + "]\r\nStreamID=Slow" + std::to_string(n) +
               "\r\niSampleRate=96000\r\nnChannelsPerSamplePoint=3\r\n";
  }
  std::string ini = "[Padding]\r\n";
  ini.reserve((10u << 20) + sources.size() + 64);
  for (int i = 0; ini.size() < (10u << 20); ++i) {
    ini += "key" + std::to_string(i) + "=" + std::string(48, 'p') + "\r\n";
  }
  ini += sources;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(WriteFile(IniPath(), ini));
    const std::string tag = std::to_string(round);
    const std::string up[2] = {Flag("up-a" + tag), Flag("up-b" + tag)}, go = Flag("go" + tag);
    const std::string seen[2] = {Flag("seen-a" + tag), Flag("seen-b" + tag)},
                      leave = Flag("leave" + tag);
    PeerRun* peers[2];
    for (int k = 0; k < 2; ++k) {
      peers[k] = Start({"load", "table", "signal", up[k], "await", go, "mark", "both", "table",
                        "signal", seen[k], "await", leave});
    }
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(AwaitFlag(up[k])) << Output(peers[k]);
    Raise(go);
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(AwaitFlag(seen[k])) << Output(peers[k]);
    // Only the load is under test: the last one out saves into a small file (a save rewrites the
    // file once per key).
    ASSERT_TRUE(WriteFile(IniPath(), sources));
    Raise(leave);
    for (PeerRun* peer : peers) {
      const std::string out = Finish(peer);
      // The table as the process found it when its load returned, and once both were in.
      for (const std::string& phase : {Phase(out, ""), Phase(out, "both")}) {
        std::vector<std::string> entries = Values(phase, "entry");
        ASSERT_EQ(entries.size(), 8u) << out;
        for (int i = 0; i < 8; ++i) {
          EXPECT_EQ(entries[i], Entry(i, "Slow" + std::to_string(i + 1), "", "96000", 3)) << out;
        }
      }
      EXPECT_EQ(IntValue(Phase(out, "both"), "attach"), 2) << out;
      EXPECT_EQ(IntValue(Phase(out, "both"), "last"), 2) << out;
    }
    if (HasFailure()) break;
  }
}

// A and B attach (1, 2), A leaves, C attaches: C must not get B's number, or C's detach
// would close B's writer and reader.
TEST_F(LifecycleTest, InstanceNumberIsNotHandedOutAgainWhileItsHolderLives) {
  Watch("LifeABC");
  const std::string a_up = Flag("a-up"), a_go = Flag("a-go"), b_up = Flag("b-up"),
                    b_go = Flag("b-go");
  PeerRun* a = Start({"load", "signal", a_up, "await", a_go});
  ASSERT_TRUE(AwaitFlag(a_up)) << Output(a);
  PeerRun* b = Start({"load", "out", "LifeABC", "48000", "2", "B", "in", "LifeABC", "rb", "signal",
                      b_up, "await", b_go, "mark", "after", "buffer", "LifeABC"});
  ASSERT_TRUE(AwaitFlag(b_up)) << Output(b);
  Raise(a_go);
  Finish(a);

  const std::string c = RunPeer({"load", "table", "in", "LifeABC", "rc", "buffer", "LifeABC"});
  EXPECT_EQ(IntValue(c, "attach"), 2);
  EXPECT_EQ(IntValue(c, "last"), 3);
  EXPECT_EQ(IntValue(c, "bufwriter"), 2);
  EXPECT_EQ(FindSlot(c, "slot", "rb").owner, 2);
  SlotSeen rc = FindSlot(c, "slot", "rc");
  EXPECT_TRUE(rc.found) << c;
  EXPECT_EQ(rc.owner, 3);

  Raise(b_go);
  const std::string after = Phase(Finish(b), "after");
  EXPECT_EQ(IntValue(after, "bufflags") & 2, 2) << "B's writer was closed by C:\n" << after;
  EXPECT_EQ(IntValue(after, "entryflags") & 2, 2) << after;
  for (const char* tag : {"slot", "mirror"}) {
    SCOPED_TRACE(tag);
    SlotSeen rb = FindSlot(after, tag, "rb");
    EXPECT_TRUE(rb.found) << after;
    EXPECT_EQ(rb.flags, 1u) << "B's reader was closed by C";
    EXPECT_EQ(rb.owner, 2);
    EXPECT_EQ(FindSlot(after, tag, "rc").flags, 0u) << "C's reader outlived C";
  }
}

}  // namespace
}  // namespace svx::test
