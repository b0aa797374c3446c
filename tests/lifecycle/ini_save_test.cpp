// Saving the INI file where the user keeps it: a file the user made read-only is kept as it is,
// and the library says so in the event history while the table is in use.
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {
namespace {

bool HasEventWith(const std::string& out, const std::string& part) {
  for (const std::string& e : Values(out, "event")) {
    if (e.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(LifecycleTest, ReadOnlyIniFileIsKeptAndAnEventSaysSo) {
  const std::string ini = "[AudioSource1]\r\nStreamID=Kept\r\nDescription=read-only\r\n";
  ASSERT_TRUE(WriteFile(IniPath(), ini));
  ASSERT_TRUE(SetReadOnly(IniPath(), true));
  Watch("ReadOnlyNew");
  // A new stream takes an entry and would change the file at the unload.
  const std::string out =
      RunPeer({"load", "table", "out", "ReadOnlyNew", "44100", "2", "new", "events"});
  EXPECT_EQ(Values(out, "entry").at(0), "0 Kept|read-only|48000|2|0|0|0|0") << out;
  EXPECT_TRUE(HasEventWith(out, "Sources will not be saved: '" + IniPath() + "' is read-only"))
      << out;
  EXPECT_EQ(ReadFile(IniPath()), ini);
  EXPECT_TRUE(IsReadOnly(IniPath()));
  SetReadOnly(IniPath(), false);

  // Writable again: saved at the next unload, without a word.
  const std::string again = RunPeer({"load", "out", "ReadOnlyNew", "44100", "2", "new", "events"});
  EXPECT_FALSE(HasEventWith(again, "not be saved")) << again;
  EXPECT_NE(ReadFile(IniPath()).find("StreamID=ReadOnlyNew"), std::string::npos)
      << ReadFile(IniPath());
}

}  // namespace
}  // namespace svx::test
