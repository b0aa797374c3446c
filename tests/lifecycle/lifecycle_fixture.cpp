/*
 * Runs peer processes against the real library and collects what they print. Start records each
 * peer and its output file, and Finish waits for the exit before reading that file, so the text is
 * complete. Flags are files whose mere existence is the signal between test and peer. TearDown
 * relies on the lists filled along the way to find leftover processes, shared objects and files.
 */
#include "lifecycle_fixture.h"

#include <cstdio>

#include "shared_object.h"

namespace svx::test {

namespace {
constexpr int kPeerTimeoutMs = 60000;
constexpr int kFlagTimeoutMs = 30000;
constexpr int kBusyTimeoutMs = 60000;
int g_file_counter = 0;  // names stay fresh across the tests of one run
}  // namespace

void LifecycleTest::SetUp() {
  UsePrivateConfig();
  RemoveFile(IniPath());
  objects_ = {kTableObject};
  // The table is machine-wide: let another program that uses it (a benchmark, another test
  // run) finish first, or every count here would be off.
  for (int waited = 0; SharedObjectExists(kTableObject) && waited < kBusyTimeoutMs; waited += 100) {
    SleepMs(100);
  }
}

void LifecycleTest::TearDown() {
  // Peers go first: one still running could hold the shared objects checked next.
  for (PeerRun& p : peers_) Kill(&p.process);  // only those a failed test left running
  for (const std::string& name : objects_) {
    EXPECT_FALSE(SharedObjectExists(name)) << name << " was left behind";
    // Removed even after a failed check, so that one leak does not fail the following tests too.
    RemoveSharedObject(name);
  }
  RemoveFile(IniPath());
  for (const std::string& f : files_) RemoveFile(f);
}

PeerRun* LifecycleTest::Start(const std::vector<std::string>& commands) {
  peers_.emplace_back();
  // The deque keeps this pointer valid when later peers are appended; a vector could move them.
  PeerRun* peer = &peers_.back();
  peer->output_path = TempPath("peer-" + std::to_string(++g_file_counter) + ".out");
  files_.push_back(peer->output_path);
  std::vector<std::string> argv = {ProgramPath("lifecycle_peer"), LibraryPath()};
  argv.insert(argv.end(), commands.begin(), commands.end());
  EXPECT_TRUE(Spawn(argv, &peer->process, peer->output_path)) << "cannot start lifecycle_peer";
  return peer;
}

std::string LifecycleTest::Output(const PeerRun* peer) const {
  return ReadFile(peer->output_path);
}

std::string LifecycleTest::Finish(PeerRun* peer) {
  int code = Wait(&peer->process, kPeerTimeoutMs);
  std::string out = Output(peer);
  EXPECT_EQ(code, 0) << "peer output:\n" << out;
  return out;
}

// Only reserves a path; the file must not exist before Raise, or AwaitFlag would return at once.
std::string LifecycleTest::Flag(const std::string& name) {
  std::string path = TempPath("flag-" + std::to_string(++g_file_counter) + "-" + name);
  files_.push_back(path);
  return path;
}

void LifecycleTest::Raise(const std::string& flag) {
  ASSERT_TRUE(WriteFile(flag, ""));
}

bool LifecycleTest::AwaitFlag(const std::string& flag) {
  for (int waited = 0; waited < kFlagTimeoutMs; waited += 10) {
    if (FILE* f = fopen(flag.c_str(), "rb")) {
      fclose(f);
      return true;
    }
    SleepMs(10);
  }
  return false;
}

void LifecycleTest::Watch(const std::string& stream_id) {
  objects_.push_back("SonvexaBuffer_" + stream_id);
}

}  // namespace svx::test
