// The sub-commands of `sonvexa`; each returns the program's exit code (0 done, 1 failed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"

namespace svx::tools {

struct ListOptions {
  bool json = false;
};
int RunList(const ListOptions& o);
int RunEvents(const ListOptions& o);

struct MonitorOptions {
  std::string stream;
  double seconds = 0;  // 0: until Ctrl+C
  int32_t interval_ms = 250;
};
int RunMonitor(const MonitorOptions& o);

struct RecordOptions {
  std::string library;
  std::string stream;
  std::string file;
  double seconds = 0;  // 0: until Ctrl+C
  bool pcm16 = false;
  bool wait = false;  // start before the stream exists
};
int RunRecord(const RecordOptions& o);

struct WriteOptions {
  std::string library;
  std::string stream;
  std::string file;  // play: the WAV file
  double freq = 1000.0;
  double rate = 48000.0;
  int32_t channels = 2;
  double amplitude = 0.5;
  double seconds = 0;  // 0: until Ctrl+C (tone) or the end of the file (play)
  int32_t block = 1024;
};
int RunTone(const WriteOptions& o);
int RunPlay(const WriteOptions& o);

struct ViewOptions {
  std::string library;
  int32_t port = 8080;
  std::string bind = "127.0.0.1";
};
}  // namespace svx::tools
namespace CLI {
class App;
}
namespace svx::tools {
// The sub-command's options, set up on `app`; RunView serves until Ctrl+C.
CLI::App* AddViewCommand(CLI::App& app, ViewOptions* o);
int RunView(const ViewOptions& o);

// The JSON of `list --json` and `events --json`, also served by `view`.
struct StreamState;
std::string StreamsJson(const std::vector<StreamState>& streams, bool table);
struct EventLine {
  std::string time;  // "yyyy-mm-dd hh:mm:ss.mmm", UTC
  std::string text;
};
std::vector<EventLine> ReadEvents(const SVX_SourceTable& table);  // oldest first
std::string EventsJson(const std::vector<EventLine>& events, bool table);

// Shared by the commands.
int Fail(const std::string& message);  // prints "sonvexa: message" to stderr, returns 1
// Loads the library: the given path, else next to this program, in ../lib, then the default list.
bool LoadLibrary(const std::string& path, LibraryBinding* b);
// A text from shared memory or a file, safe to print: control characters become '?'.
std::string Printable(const std::string& s);
// A JSON string literal; bytes above 127 are taken as Latin-1, so the result is always valid.
std::string JsonString(const std::string& s);

}  // namespace svx::tools
