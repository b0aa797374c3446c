// Processes that start at the same moment: the second one must not use the source table before
// the first has filled it from the INI file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sonvexa.h"
#include "stream_fixture.h"

namespace svx::test {
namespace {

class StreamStartTest : public StreamFixture {};

// Each round starts two readers of one stream together, with no process attached before. Both
// must find the stream's entry as the INI file has it (3 channels, so the buffer holds 3), share
// it, be counted twice and own their slots under different instance numbers.
TEST_F(StreamStartTest, TwoProcessesStartingTogetherShareTheFilledTable) {
  Prime("Start", 3);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string tag = std::to_string(round);
    std::string ready[2] = {HandshakeFile("ready-a" + tag), HandshakeFile("ready-b" + tag)};
    std::string stop = HandshakeFile("stop" + tag);
    Peer* a = Start("hold", {"stream=Start", "name=a", "ready=" + ready[0], "stop=" + stop});
    Peer* b = Start("hold", {"stream=Start", "name=b", "ready=" + ready[1], "stop=" + stop});
    AwaitFile(ready[0]);
    AwaitFile(ready[1]);
    {
      SharedView buffer, table;
      ASSERT_TRUE(buffer.Open("SonvexaBuffer_Start", sizeof(SVX_StreamBuffer)));
      ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
      const SVX_StreamBuffer* view = buffer.As<SVX_StreamBuffer>();
      const SVX_SourceTable* t = table.As<SVX_SourceTable>();
      int named = 0;
      for (const SVX_SourceEntry& e : t->entries) named += std::string(e.StreamID) == "Start";
      EXPECT_EQ(named, 1);
      EXPECT_EQ(t->iAttachCount, 2);
      EXPECT_EQ(view->nBufferChannels, 3);
      EXPECT_NE(view->slots[0].iOwnerInstance, view->slots[1].iOwnerInstance);
      EXPECT_EQ(view->slots[1].iSlotFlags & SVX_SLOT_IN_USE, SVX_SLOT_IN_USE);
    }
    Publish(stop);
    FinishOk(a);
    FinishOk(b);
    if (HasFailure()) break;
  }
}

// Four processes open four readers each at the same moment as the others: on a stream that a
// fifth process keeps open (they race for slots), and on one that nobody has open (one of them
// creates the buffer while the others open it). Every reader must get a slot of its own.
TEST_F(StreamStartTest, ReadersOpeningAtOnceInSeveralProcessesGetSlotsOfTheirOwn) {
  std::string keeper_ready = HandshakeFile("keeper-ready"),
              keeper_stop = HandshakeFile("keeper-stop");
  Peer* keeper = Start(
      "hold", {"stream=Crowd", "name=keeper", "ready=" + keeper_ready, "stop=" + keeper_stop});
  AwaitFile(keeper_ready);
  for (int round = 0; round < 10; ++round) {
    const bool kept = round % 2 == 0;
    const std::string stream = kept ? "Crowd" : "Fresh";
    SCOPED_TRACE("round " + std::to_string(round) + " on " + stream);
    std::string tag = std::to_string(round);
    std::string go = HandshakeFile("go" + tag), stop = HandshakeFile("stop" + tag);
    std::vector<Peer*> holders;
    std::vector<std::string> armed, ready;
    for (char who : std::string("abcd")) {
      armed.push_back(HandshakeFile(std::string("armed-") + who + tag));
      ready.push_back(HandshakeFile(std::string("ready-") + who + tag));
      holders.push_back(
          Start("hold", {"stream=" + stream, std::string("name=") + who, "count=4",
                         kept ? "warm=1" : "warm=0", "armed=" + armed.back(), "go=" + go,
                         "ready=" + ready.back(), "stop=" + stop, "close=1"}));
    }
    for (const std::string& f : armed) AwaitFile(f);
    Publish(go);
    for (const std::string& f : ready) AwaitFile(f);
    {
      SharedView buffer;
      ASSERT_TRUE(buffer.Open("SonvexaBuffer_" + stream, sizeof(SVX_StreamBuffer)));
      const SVX_StreamBuffer* view = buffer.As<SVX_StreamBuffer>();
      std::set<std::string> names;
      for (const SVX_ConnectionSlot& s : view->slots) {
        if (s.iSlotFlags & SVX_SLOT_IN_USE) names.insert(s.szReaderName);
      }
      std::string handles;
      for (const std::string& f : ready) handles += ReadFile(f) + " ";
      EXPECT_EQ(names.size(), kept ? 17u : 16u)
          << "readers that share a slot lose each other's data; handles " << handles;
    }
    Publish(stop);
    for (Peer* h : holders) FinishOk(h);
    if (HasFailure()) break;
  }
  Publish(keeper_stop);
  FinishOk(keeper);
}

// Eight writers of new streams open at the same moment, in eight processes, with every entry
// free and all of them equally old (the table of the round before, saved at its end): each stream
// must get an entry of its own that carries its name. Counts over all rounds: streams whose
// entry is lost (no entry, or one that names another stream) and entries shared or doubled.
TEST_F(StreamStartTest, WritersOfNewStreamsOpeningAtOnceEachGetAnEntryOfTheirOwn) {
  constexpr int kWriters = 8;
  const int rounds = ExeSuffix().empty() ? 30 : 8;
  int lost = 0, doubled = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string tag = std::to_string(round);
    std::string go = HandshakeFile("go" + tag), stop = HandshakeFile("stop" + tag);
    std::vector<Peer*> writers;
    std::vector<std::string> streams, armed, ready;
    for (int k = 0; k < kWriters; ++k) {
      streams.push_back("New" + tag + "w" + std::to_string(k));
      armed.push_back(HandshakeFile("armed" + std::to_string(k) + "-" + tag));
      ready.push_back(HandshakeFile("ready" + std::to_string(k) + "-" + tag));
      writers.push_back(Start("hold", {"stream=" + streams.back(), "name=w", "writer=1",
                                       "armed=" + armed.back(), "go=" + go,
                                       "ready=" + ready.back(), "stop=" + stop, "close=1"}));
    }
    for (const std::string& f : armed) AwaitFile(f);
    Publish(go);
    for (const std::string& f : ready) AwaitFile(f);
    {
      SharedView table;
      ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
      const SVX_SourceTable* t = table.As<SVX_SourceTable>();
      std::set<int> taken;
      for (int k = 0; k < kWriters; ++k) {
        const int handle = std::atoi(ReadFile(ready[k]).c_str());
        int named = 0;
        for (const SVX_SourceEntry& e : t->entries) named += streams[k] == e.StreamID;
        if (handle < 0) {
          ++refused;
        } else if (handle / 256 >= SVX_SOURCE_COUNT ||
                   streams[k] != t->entries[handle / 256].StreamID) {
          ++lost;
        }
        if (named > 1 || (handle >= 0 && !taken.insert(handle / 256).second)) ++doubled;
      }
    }
    Publish(stop);
    for (Peer* w : writers) FinishOk(w);
  }
  EXPECT_EQ(lost + doubled + refused, 0)
      << kWriters * rounds << " opens: " << lost << " streams lost their entry, " << doubled
      << " entries doubled or shared, " << refused << " opens refused";
}

}  // namespace
}  // namespace svx::test
