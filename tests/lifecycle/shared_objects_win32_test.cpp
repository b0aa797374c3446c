// The library's named objects on Windows against names that another program made in advance:
// liveness marks that would make a dead writer look alive, and a stream buffer of another owner.
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Handles {
  std::vector<HANDLE> held;
  ~Handles() {
    for (HANDLE h : held) CloseHandle(h);
  }
};

// Instance marks made in advance for the numbers the next processes would get: a writer that
// is killed must still be seen as ended, so that the next writer can take the stream over.
TEST_F(LifecycleTest, MarksMadeInAdvanceDoNotKeepAKilledWriterAlive) {
  Watch("Forged");
  Handles forged;
  for (int n = 1; n <= 8; ++n) {
    std::string name = std::string(kTableObject) + "_Instance_" + std::to_string(n);
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_TRUE(h) << name;
    forged.held.push_back(h);
  }
  const std::string h_up = Flag("h-up"), h_go = Flag("h-go"), w_up = Flag("w-up");
  // The holder keeps the table and the buffer alive while the writer is killed.
  PeerRun* holder = Start({"load", "in", "Forged", "h", "signal", h_up, "await", h_go});
  ASSERT_TRUE(AwaitFlag(h_up)) << Output(holder);
  PeerRun* writer = Start({"load", "out", "Forged", "48000", "2", "W", "signal", w_up, "await",
                           Flag("never")});
  ASSERT_TRUE(AwaitFlag(w_up)) << Output(writer);
  ASSERT_GE(IntValue(Output(writer), "out"), 0) << Output(writer);
  Kill(&writer->process);
  const std::string next = RunPeer({"load", "out", "Forged", "48000", "2", "N"});
  EXPECT_GE(IntValue(next, "out"), 0) << "the killed writer still counts as alive:\n" << next;
  Raise(h_go);
  Finish(holder);
}

// A stream buffer made in advance by another owner, open to everyone: never joined.
TEST_F(LifecycleTest, BufferOfAnotherOwnerIsRefusedWithTheReason) {
  Watch("Foreign");
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Owner: the Administrators group, not this user; everyone may do anything with it.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                            &sd, nullptr)) {
    GTEST_SKIP() << "no descriptor with another owner here";
  }
  SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 1117360,
                                "SonvexaBuffer_Foreign");
  LocalFree(sd);
  if (!h) GTEST_SKIP() << "this system lets no program give an object another owner";
  Handles planted;
  planted.held.push_back(h);
  const std::string out =
      RunPeer({"load", "out", "Foreign", "48000", "2", "W", "in", "Foreign", "r", "events"});
  EXPECT_EQ(Value(out, "out"), "-17") << out;
  EXPECT_EQ(Value(out, "in"), "-17") << out;
  EXPECT_TRUE(Contains(out, "event Couldn't create 'SonvexaBuffer_Foreign': it belongs to another "
                            "user (S-1-5-32-544)"))
      << out;
}

}  // namespace
}  // namespace svx::test
