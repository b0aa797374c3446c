// Processes that start at the same moment: the second one must not use the source table before
// the first has filled it from the INI file.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace svx::test
