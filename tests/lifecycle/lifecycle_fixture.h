// Fixture of the lifecycle tests: starts lifecycle_peer processes on the real library, hands
// them files for handshakes, and checks at the end that no shared object and no INI file is
// left behind.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/process.h"

namespace svx::test {

inline constexpr const char* kTableObject = "Sonvexa_SourceTable";

struct PeerRun {
  Process process;
  std::string output_path;
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a peer that loads the library and runs `commands` (see lifecycle_peer.cpp).
  PeerRun* Start(const std::vector<std::string>& commands);
  // What the peer printed so far.
  std::string Output(const PeerRun* peer) const;
  // Waits for the peer's end, expects exit code 0, returns what it printed.
  std::string Finish(PeerRun* peer);
  std::string RunPeer(const std::vector<std::string>& commands) { return Finish(Start(commands)); }

  // A handshake file, fresh in every test; Raise creates it, AwaitFlag waits until it exists.
  std::string Flag(const std::string& name);
  void Raise(const std::string& flag);
  bool AwaitFlag(const std::string& flag);

  // A stream buffer that the test uses: it must be gone when the test ends.
  void Watch(const std::string& stream_id);

 private:
  std::deque<PeerRun> peers_;
  std::vector<std::string> files_;
  std::vector<std::string> objects_;
};

}  // namespace svx::test
