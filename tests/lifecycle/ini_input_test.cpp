// What the first process makes of a damaged or incomplete INI file.
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {
namespace {

std::string Letters(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

TEST_F(LifecycleTest, DamagedIniFileGivesDefaultsAndBoundedValues) {
  const std::string long_id = Letters(300, 'a'), long_description = Letters(120, 'A');
  // Each source section holds one kind of damage; the first lines are no INI at all.
  const std::vector<std::string> lines = {
      "this is no ini line",
      "=a value without key",
      "[a section that never closes",
      "[AudioSource1]",
      "a line without equals sign",
      "StreamID=Good",
      "\x01\x02\x7f\xe4\xf6 bytes",
      "[AudioSource2]",
      "Description=only a description",
      "[AudioSource3]",
      "StreamID=Zero",
      "nChannelsPerSamplePoint=0",
      "[AudioSource4]",
      "StreamID=Minus",
      "nChannelsPerSamplePoint=-3",
      "[AudioSource5]",
      "StreamID=" + long_id,
      "Description=" + long_description,
      "[AudioSource6]",
      "StreamID=Rate",
      "iSampleRate=fast",
      "[AudioSource7]",
      "StreamID=Seven",
      "Description=kept",
      "iSampleRate=22050",
      "nChannelsPerSamplePoint=1",
      "iDisableOutput=1",
      "iDayLastUsed=16019",
  };
  std::string ini;
  for (const std::string& l : lines) ini += l + "\r\n";
  ASSERT_TRUE(WriteFile(IniPath(), ini));

  const std::string out = RunPeer({"load", "table"});
  const std::vector<std::string> expected = {
      "0 Good||48000|2|0|0|0|0",
      "1 Stream2|only a description|48000|2|0|0|0|0",
      "2 Zero||48000|2|0|0|0|0",  // a channel count below 1 is refused: 2
      "3 Minus||48000|2|0|0|0|0",
      "4 " + long_id.substr(0, 40) + "|" + long_description.substr(0, 80) + "|48000|2|0|0|0|0",
      "5 Rate||0|2|0|0|0|0",  // no number: 0, as the Windows profile call reads it
      "6 Seven|kept|22050|1|1|16019|0|0",
      "7 Stream8||48000|2|0|0|0|0",  // section missing
  };
  EXPECT_EQ(Values(out, "entry"), expected) << out;
  EXPECT_EQ(IntValue(out, "attach"), 1);
}

}  // namespace
}  // namespace svx::test
