// stream_peer ROLE key=value...: a process that uses in_Sonvexa (loaded from lib=PATH) the way a
// writer or reader program would, for the multi-process stream tests.
//
// Keys shared by the roles: lib (library path), stream (stream ID), channels, ready (file to
// publish once the streams are open), wait (';'-separated files to wait for before starting),
// stop (file to wait for before leaving).
//   writer  points, block, timeout: writes the counting signal; report=1 prints the ring position
//           read back from the shared buffer; close=0 leaves it open; done=FILE is published
//           once all is written; until=FILE ends the writing early once FILE appears.
//   fill    fills the ring in front of a reader that never reads, then tries two more writes.
//   prime   opens and closes a writer so that the stream's entry keeps `channels`.
//   reader  points, block, pace (ms between reads), name, stride, timeout: reads and checks;
//           whole=1: every read must bring the writer's whole record; tally=1: records are
//           judged and counted (own, wrong, torn) instead.
//   hold    name, count: opens readers and keeps them open until `stop` appears; with go=FILE
//           it publishes armed=FILE first and opens the moment `go` appears (warm=1: after
//           mapping the stream); writer=1 opens the stream's writer instead; with look=FILE it prints its view of the table once `look`
//           appears and then publishes seen=FILE.
//   probe   name: opens a reader, closes it and reads through the closed handle.
//   leave   opens a writer and a reader, waits for `stop`, exits without closing either.
//   stress-writer, stress-reader: stream until `stop`, checking only the result codes.
//   storm   threads, name, block, reads: each thread opens a reader, reads `reads` blocks, checks
//           that its slot and its points are its own and closes, until `stop` appears.
//   vandal  duration, seed: writes random values into the shared header fields.
//   pollreader, pollwriter: map the stream themselves and only poll (peer_poll.cpp).
// Every peer that loads the library first prints "peer bits=N", its pointer size in bits, so that
// a test mixing builds can tell which one it started.
#include <cstdarg>
#include <cstdio>

#include "handshake.h"
#include "peer_roles.h"

namespace svx::test {

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool PublishReady(const PeerArgs& a, const std::string& text) {
  std::string path = a.Text("ready");
  return path.empty() || PublishFile(path, text);
}

bool WaitForAll(const std::string& list, int timeout_ms) {
  for (const std::string& f : SplitList(list)) {
    if (!WaitForFile(f, timeout_ms)) {
      PrintLine("timeout waiting for %s", f.c_str());
      return false;
    }
  }
  return true;
}

void PrintLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

}  // namespace svx::test

int main(int argc, char** argv) {
  using namespace svx::test;
  PeerArgs a = ParsePeerArgs(argc, argv);
  if (a.role == "vandal") return RunVandal(a);
  StreamApi api;
  std::string error;
  if (!LoadStreamApi(a.Text("lib"), &api, &error)) {
    PrintLine("error=%s", error.c_str());
    return 2;
  }
  PrintLine("peer bits=%d", static_cast<int>(sizeof(void*) * 8));
  int code = 3;
  if (a.role == "writer")
    code = RunWriter(a, api);
  else if (a.role == "fill")
    code = RunFill(a, api);
  else if (a.role == "prime")
    code = RunPrime(a, api);
  else if (a.role == "reader")
    code = RunReader(a, api);
  else if (a.role == "hold")
    code = RunHold(a, api);
  else if (a.role == "probe")
    code = RunProbe(a, api);
  else if (a.role == "leave")
    code = RunLeave(a, api);
  else if (a.role == "stress-writer")
    code = RunStressWriter(a, api);
  else if (a.role == "stress-reader")
    code = RunStressReader(a, api);
  else if (a.role == "storm")
    code = RunStorm(a, api);
  else if (a.role == "pollreader")
    code = RunPollReader(a, api);
  else if (a.role == "pollwriter")
    code = RunPollWriter(a, api);
  else
    PrintLine("error=unknown role '%s'", a.role.c_str());
  // "leave" exits with its streams open: the library's unload at exit has to tidy up.
  if (a.role != "leave") UnloadStreamApi(&api);
  return code;
}
