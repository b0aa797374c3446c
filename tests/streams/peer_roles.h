// The roles stream_peer can play; each returns the process's exit code (0: all as expected) and
// prints a one-line summary of key=value pairs for the test to check.
#pragma once

#include <string>
#include <vector>

#include "library_binding.h"
#include "peer_args.h"

namespace svx::test {

// Writes the counting signal; see stream_peer.cpp for the keys of every role.
int RunWriter(const PeerArgs& a, const StreamApi& api);
int RunFill(const PeerArgs& a, const StreamApi& api);
int RunPrime(const PeerArgs& a, const StreamApi& api);
int RunReader(const PeerArgs& a, const StreamApi& api);
int RunHold(const PeerArgs& a, const StreamApi& api);
int RunProbe(const PeerArgs& a, const StreamApi& api);
int RunLeave(const PeerArgs& a, const StreamApi& api);
int RunStressWriter(const PeerArgs& a, const StreamApi& api);
int RunStressReader(const PeerArgs& a, const StreamApi& api);
// Threads that open, read and close readers as fast as they can (peer_storm.cpp).
int RunStorm(const PeerArgs& a, const StreamApi& api);
// Map the stream themselves and only poll; they never wake the other side.
int RunPollReader(const PeerArgs& a, const StreamApi& api);
int RunPollWriter(const PeerArgs& a, const StreamApi& api);
// Needs no library: scribbles over the shared objects.
int RunVandal(const PeerArgs& a);

// Helpers shared by the roles.
std::vector<std::string> SplitList(const std::string& list);  // ';'-separated
// Publishes the `ready` file, if the role was given one.
bool PublishReady(const PeerArgs& a, const std::string& text);
bool WaitForAll(const std::string& list, int timeout_ms);
void PrintLine(const char* format, ...);
constexpr int kHandshakeTimeoutMs = 60000;

}  // namespace svx::test
