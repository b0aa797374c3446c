// Another process writing nonsense into the shared objects while a writer and a reader stream
// must not crash or hang them, nor draw undocumented result codes from the library.
#include <gtest/gtest.h>

#include <string>

#include "stream_fixture.h"

namespace svx::test {
namespace {

class StreamVandalTest : public StreamFixture {};

TEST_F(StreamVandalTest, ScribbledHeadersGiveOnlyDocumentedResults) {
  for (int seed : {1, 2}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string tag = std::to_string(seed);
    std::string reader_ready = HandshakeFile("reader-ready" + tag);
    std::string writer_ready = HandshakeFile("writer-ready" + tag);
    std::string stop = HandshakeFile("stop" + tag);
    Peer* reader =
        Start("stress-reader", {"stream=Vandal", "ready=" + reader_ready, "stop=" + stop});
    AwaitFile(reader_ready);
    Peer* writer =
        Start("stress-writer", {"stream=Vandal", "ready=" + writer_ready, "stop=" + stop});
    AwaitFile(writer_ready);

    std::string v = FinishOk(
        Start("vandal", {"stream=Vandal", "duration=1500", "seed=" + std::to_string(seed)}));
    EXPECT_GT(FieldNumber(v, "writes"), 0) << v;
    Publish(stop);
    std::string w = FinishOk(writer);
    std::string r = FinishOk(reader);
    EXPECT_EQ(FieldNumber(w, "bad"), 0) << w;
    EXPECT_EQ(FieldNumber(r, "bad"), 0) << r;
    EXPECT_GT(FieldNumber(w, "calls"), 0) << w;
    EXPECT_GT(FieldNumber(r, "calls"), 0) << r;
  }
}

}  // namespace
}  // namespace svx::test
