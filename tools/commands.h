// The sub-commands of `sonvexa`; each returns the program's exit code (0 done, 1 failed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"

namespace svx::tools {

struct ListOptions {
  bool json = false;
  bool ids = false;     // list: the open streams' IDs only, one a line (for completion)
  bool follow = false;  // events: go on printing new events as they come, until Ctrl+C
};
int RunList(const ListOptions& o);
int RunEvents(const ListOptions& o);

struct MonitorOptions {
  std::string stream;                // the first stream ID given (empty: all open streams)
  std::vector<std::string> streams;  // the others
  double seconds = 0;  // 0: until Ctrl+C
  int32_t interval_ms = 250;
};
int RunMonitor(const MonitorOptions& o);

struct RecordOptions {
  std::string library;
  std::string stream;
  std::string file;    // "-": raw samples to standard output
  double seconds = 0;  // 0: until the writer closes or Ctrl+C
  std::string format = "f32";
  bool pcm16 = false;  // the older spelling of --format s16
  bool wait = false;   // start before the stream exists
  bool follow = false;  // after the writer closes, wait for the next
  std::string channels;  // "2,3": the stream's channels to keep, from 1; empty: all
  double rate = 0;       // the rate the stream must have; 0: any
  std::string chunks;    // the chunk-info file; empty: beside the WAV file (none for "-")
  bool no_chunks = false;
};
int RunRecord(const RecordOptions& o);

struct WriteOptions {
  std::string library;
  std::string stream;
  std::string file;  // play: the WAV file, "-" raw samples from standard input
  std::string format;  // play -: the raw samples' encoding
  std::string chunks;  // play: the chunk-info file to feed back; "auto": beside the WAV file
  std::string select;  // play: the file's channels to write, from 1 ("2,3"); empty: all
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
// Exit codes of every sub-command: 0 done, 1 failed while running, 2 a wrong command line.
int Fail(const std::string& message);  // prints "sonvexa: message" to stderr, returns 1
int UsageError(const std::string& message);  // the same, returns 2
// Channel numbers from 1 ("2,3") checked against `available`; false with a message in *error.
bool ParseChannelList(const std::string& text, int32_t available, std::vector<int32_t>* channels,
                      std::string* error);
// "1 channel", "2 channels".
std::string Channels(int32_t n);
// "48000" or "48000.37": a rate for messages.
std::string RateText(double rate);
// Loads the library: the given path, else next to this program, in ../lib, then the default list.
bool LoadLibrary(const std::string& path, LibraryBinding* b);
// Why a stream could not be opened: a stream ID with a character the library refuses named as
// such, else the library's text and code.
std::string OpenFailure(const std::string& id, int32_t code, const std::string& text);
// Why a library file cannot be loaded ("it is not a library", the wrong 32/64-bit kind); empty
// when it looks loadable.
std::string LibraryFileProblem(const std::string& path);
// A text from shared memory or a file, safe to print: control characters become '?'.
std::string Printable(const std::string& s);
// A JSON string literal in UTF-8: UTF-8 text is kept, other bytes above 127 are taken as
// Latin-1, so the result is always valid.
std::string JsonString(const std::string& s);

}  // namespace svx::tools
