// 32-bit and 64-bit processes on one machine: the shared records have the same bytes in both
// builds, so a stream crosses between them intact and both see one source table. This program is
// built 64-bit; the 32-bit peers come from the 32-bit build's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handshake.h"
#include "sonvexa.h"
#include "stream_fixture.h"
#include "table_view.h"

namespace svx::test {
namespace {

class StreamMixedTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    other_ = BinaryDir() + "/" + SVX_MIXED_PEER_DIR;
    own_ = BinaryDir();
    ASSERT_TRUE(FileExists(other_ + ProgramPath("stream_peer").substr(own_.size())))
        << "no 32-bit stream_peer in " << other_ << ": build the 32-bit preset first";
  }
  std::string other_, own_;
};

// The pointer size a peer of the folder `dir` must report: the other build's peers are 32-bit.
long long Bits(const std::string& dir, const std::string& other) {
  return dir == other ? 32 : 64;
}

// The view line a peer printed, without the part that differs between processes.
std::string SharedPart(const std::string& view) {
  size_t mine = view.find(" mine=");
  return view.substr(0, mine);
}

std::string ViewLine(const std::string& output) {
  size_t at = output.find("view ");
  if (at == std::string::npos) return "";
  size_t end = output.find_first_of("\r\n", at);
  return output.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// A few laps of the ring each way; reads line up with the writer's blocks, so that every read
// brings the writer's record, which must arrive byte for byte.
TEST_F(StreamMixedTest, StreamCrossesBetween32And64BitProcessesIntact) {
  struct Case {
    const char* what;
    bool writer_is_32;
    const char* stream;
    int channels;
    long long points;
  };
  const Case cases[] = {
      {"32-bit writer, 64-bit reader", true, "MixUp", 3, 3LL * 87381 + 1234},
      {"64-bit writer, 32-bit reader", false, "MixDown", 4, 4LL * 65536 + 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& writer_dir = c.writer_is_32 ? other_ : own_;
    const std::string& reader_dir = c.writer_is_32 ? own_ : other_;
    const std::string stream = std::string("stream=") + c.stream;
    const std::string channels = "channels=" + std::to_string(c.channels);
    const std::string points = "points=" + std::to_string(c.points);
    FinishOk(StartIn(writer_dir, "prime", {stream, channels}));
    std::string ready = HandshakeFile(std::string("ready-") + c.stream);
    Peer* reader = StartIn(reader_dir, "reader",
                           {stream, channels, points, "block=4096", "whole=1", "ready=" + ready});
    AwaitFile(ready);
    Peer* writer = StartIn(writer_dir, "writer",
                           {stream, channels, points, "block=4096", "timeout=5000", "report=1"});
    const std::string w = FinishOk(writer);
    const std::string r = FinishOk(reader);
    EXPECT_EQ(FieldNumber(w, "bits"), Bits(writer_dir, other_)) << w;
    EXPECT_EQ(FieldNumber(r, "bits"), Bits(reader_dir, other_)) << r;
    EXPECT_EQ(FieldNumber(w, "written"), c.points) << w;
    EXPECT_EQ(FieldNumber(w, "buffer_channels"), c.channels) << w;
    EXPECT_EQ(FieldNumber(r, "read"), c.points) << r;
    EXPECT_EQ(FieldNumber(r, "bad"), 0) << r;
    EXPECT_EQ(FieldNumber(r, "records"), FieldNumber(r, "reads")) << r;
    EXPECT_EQ(FieldNumber(r, "reads"), (c.points + 4095) / 4096) << r;
  }
}

// A reader of each build on one stream, in both orders: the two processes and this one see the
// same table (attach count, instance numbers, slot owners, the event history), and the history
// tells that the first created the buffer and the second opened it again.
TEST_F(StreamMixedTest, BothBuildsSeeOneSourceTable) {
  for (bool first_is_32 : {true, false}) {
    SCOPED_TRACE(first_is_32 ? "32-bit process first" : "64-bit process first");
    const std::string tag = first_is_32 ? "32" : "64";
    const std::string look = HandshakeFile("look" + tag), stop = HandshakeFile("stop" + tag);
    std::vector<Peer*> peers;
    std::vector<std::string> seen;
    for (const char* name : {"first", "second"}) {
      const bool is_32 = (std::string(name) == "first") == first_is_32;
      std::string ready = HandshakeFile(std::string("ready-") + name + tag);
      seen.push_back(HandshakeFile(std::string("seen-") + name + tag));
      peers.push_back(StartIn(is_32 ? other_ : own_, "hold",
                              {"stream=MixTable", std::string("name=") + name, "ready=" + ready,
                               "look=" + look, "seen=" + seen.back(), "stop=" + stop, "close=1"}));
      AwaitFile(ready);  // one after the other: the first creates the buffer
    }
    Publish(look);
    for (const std::string& f : seen) AwaitFile(f);
    const std::string here = TableView("MixTable", "");
    std::string newest, before;
    {
      SharedView table;
      ASSERT_TRUE(table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
      const SVX_SourceTable* t = table.As<SVX_SourceTable>();
      const int32_t head = t->iEventHead;
      ASSERT_TRUE(head >= 0 && head < SVX_EVENT_COUNT) << head;
      auto text = [&](int back) {
        const char* s = t->events[(head + SVX_EVENT_COUNT - back) % SVX_EVENT_COUNT].szText;
        return std::string(s, strnlen(s, sizeof(t->events[0].szText)));
      };
      newest = text(1);
      before = text(2);
    }
    Publish(stop);
    const std::string first_out = FinishOk(peers[0]), second_out = FinishOk(peers[1]);
    EXPECT_EQ(FieldNumber(first_out, "bits"), first_is_32 ? 32 : 64) << first_out;
    EXPECT_EQ(FieldNumber(second_out, "bits"), first_is_32 ? 64 : 32) << second_out;
    const std::string first = ViewLine(first_out);
    const std::string second = ViewLine(second_out);

    EXPECT_EQ(SharedPart(first), SharedPart(here));
    EXPECT_EQ(SharedPart(second), SharedPart(here));
    EXPECT_EQ(FieldNumber(here, "attach"), 2) << here;
    const long long mine_first = FieldNumber(first, "mine"),
                    mine_second = FieldNumber(second, "mine");
    EXPECT_GT(mine_first, 0) << first;
    EXPECT_GT(mine_second, 0) << second;
    EXPECT_NE(mine_first, mine_second);
    EXPECT_EQ(FieldNumber(here, "last"), mine_second) << here;
    EXPECT_EQ(Field(here, "owners"),
              std::to_string(mine_first) + "," + std::to_string(mine_second));
    EXPECT_EQ(before, "Created 'SonvexaBuffer_MixTable'");
    EXPECT_EQ(newest, "Re-opened 'SonvexaBuffer_MixTable'");
    if (HasFailure()) break;
  }
}

// Each build saves the table into the one INI file of the user, where the other build reads it:
// a stream that a process of one build named is still there after one of the other build.
TEST_F(StreamMixedTest, BothBuildsKeepOneIniFile) {
  for (bool first_is_32 : {true, false}) {
    SCOPED_TRACE(first_is_32 ? "32-bit process first" : "64-bit process first");
    RemoveFile(IniPath());
    const std::string first = first_is_32 ? "MixIni32" : "MixIni64";
    const std::string second = first_is_32 ? "MixIni64" : "MixIni32";
    FinishOk(StartIn(first_is_32 ? other_ : own_, "prime", {"stream=" + first, "channels=3"}));
    FinishOk(StartIn(first_is_32 ? own_ : other_, "prime", {"stream=" + second, "channels=1"}));
    const std::string ini = ReadFile(IniPath());
    EXPECT_NE(ini.find("StreamID=" + first + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("StreamID=" + second + "\r\n"), std::string::npos) << ini;
  }
  RemoveFile(IniPath());
}

}  // namespace
}  // namespace svx::test
