// sonvexa: looks at, records and feeds the streams of the Sonvexa library from the command line.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "rtp_commands.h"
#include "svx_version.h"

// Registers the sub-commands, each bound to an options struct in this frame, then parses and hands
// the filled struct to the matching Run function, whose result becomes the exit code. CLI11 keeps
// references to these locals, so they must live until parsing is done. Defaults come from the
// structs, so an option left out keeps the value its struct started with.
int main(int argc, char** argv) {
  using namespace svx::tools;
  CLI::App app{
      "sonvexa - looks at, records and feeds the audio streams of the Sonvexa library.\n"
      "list, events and monitor only read the shared memory; record, play and tone load\n"
      "the library (in_Sonvexa) like any reader or writer program."};
  // With a positive count CLI11 wants exactly that many sub-commands, so a bare `sonvexa` and a
  // line naming two both end as parse errors below, before any Run function is called.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("sonvexa ") + SVX_VERSION_STRING);

  ListOptions list_options;
  CLI::App* list =
      app.add_subcommand("list", "the streams open on this machine, their writer and readers");
  list->add_flag("--json", list_options.json, "one JSON object, for scripts");

  // A struct apart from list_options although the type is the same, so each sub-command's --json
  // sets only its own flag.
  ListOptions events_options;
  CLI::App* events = app.add_subcommand("events", "the library's event history, oldest first, UTC");
  events->add_flag("--json", events_options.json, "one JSON object, for scripts");

  MonitorOptions monitor_options;
  CLI::App* monitor = app.add_subcommand(
      "monitor", "live levels, fill level and points per second of a stream, until Ctrl+C");
  monitor->add_option("ID", monitor_options.stream, "stream ID")->required();
  // Zero is accepted here, whereas record, play and tone take only values above 0 for their
  // --seconds.
  monitor->add_option("--seconds", monitor_options.seconds, "stop after this long")
      ->check(CLI::NonNegativeNumber);
  monitor->add_option("--interval", monitor_options.interval_ms, "milliseconds between readings")
      ->check(CLI::Range(20, 10000));

  RecordOptions record_options;
  CLI::App* record = app.add_subcommand(
      "record", "read a stream into a WAV file (32-bit float, or 16-bit PCM), until Ctrl+C");
  record->add_option("ID", record_options.stream, "stream ID")->required();
  record->add_option("FILE", record_options.file, "the WAV file to write")->required();
  record->add_option("--seconds", record_options.seconds, "stop after this much of the stream")
      ->check(CLI::PositiveNumber);
  record->add_flag("--pcm16", record_options.pcm16, "16-bit PCM, the stream's full scale at 32768");
  record->add_flag("--wait", record_options.wait,
                   "also when the stream is not open yet: wait for its writer");
  record->add_option("--lib", record_options.library, "path of the library to load");

  WriteOptions play_options;
  CLI::App* play = app.add_subcommand(
      "play", "write a WAV file (16-bit PCM or 32-bit float) into a stream, in real time");
  play->add_option("FILE", play_options.file, "the WAV file to play")->required();
  play->add_option("ID", play_options.stream, "stream ID")->required();
  play->add_option("--seconds", play_options.seconds, "stop after this much of the file")
      ->check(CLI::PositiveNumber);
  play->add_option("--block", play_options.block, "sample points per block written")
      ->check(CLI::Range(1, 65536));
  play->add_option("--lib", play_options.library, "path of the library to load");

  WriteOptions tone_options;
  CLI::App* tone =
      app.add_subcommand("tone", "write a sine tone into a stream, in real time, until Ctrl+C");
  tone->add_option("ID", tone_options.stream, "stream ID")->required();
  tone->add_option("--freq", tone_options.freq, "tone frequency in Hz (default 1000)")
      ->check(CLI::NonNegativeNumber);
  tone->add_option("--rate", tone_options.rate, "sample points per second (default 48000)")
      ->check(CLI::PositiveNumber);
  // No check is attached here; the lower limit is tested after parsing, just before RunTone.
  tone->add_option("--channels", tone_options.channels, "channels per sample point (default 2)");
  tone->add_option("--amplitude", tone_options.amplitude, "fraction of full scale (default 0.5)")
      ->check(CLI::Range(0.0, 1.0));
  tone->add_option("--seconds", tone_options.seconds, "stop after this long")
      ->check(CLI::PositiveNumber);
  tone->add_option("--block", tone_options.block, "sample points per block written")
      ->check(CLI::Range(1, 65536));
  tone->add_option("--lib", tone_options.library, "path of the library to load");

  NetworkCommands network;
  AddNetworkCommands(app, &network);
  ViewOptions view_options;
  CLI::App* view = AddViewCommand(app, &view_options);

  // Looks at the first word before CLI11 does, so that a mistyped name gets a plain message. A
  // missing argument or one starting with '-' counts as known and is left to the parser, which
  // handles --help and --version.
  bool known = argc < 2 || argv[1][0] == '-';
  // The filter that accepts everything makes CLI11 return the registered sub-commands; without a
  // filter it returns only the parsed ones, and nothing has been parsed yet. The loop must
  // therefore follow the last registration. `sonvexa tone` matches a name, while `sonvexa tnoe`
  // matches none and ends in Fail.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (argc > 1 && sub->get_name() == argv[1]) known = true;
  }
  if (!known) {
    return Fail(std::string("unknown sub-command \"") + argv[1] +
                "\" (list, events, monitor, record, play or tone; --help tells more)");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end well; a wrong command line says what is wrong and exits 2.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Called for the message it prints; CLI11's own error number is dropped in favour of 2.
    app.exit(e);
    return 2;
  }

  // -1 means neither send nor receive was given, so 0, a success, must also return here; testing
  // for non-zero would let it fall through.
  if (int code = RunNetworkCommands(network); code >= 0) return code;
  // An App converts to true once it was parsed from the command line, so these tests pick the
  // sub-command the user named.
  if (*list) return RunList(list_options);
  if (*events) return RunEvents(events_options);
  if (*monitor) return RunMonitor(monitor_options);
  if (*record) return RunRecord(record_options);
  if (*play) return RunPlay(play_options);
  if (*view) return RunView(view_options);
  if (*tone) {
    if (tone_options.channels < 1) return Fail("--channels must be 1 or more");
    return RunTone(tone_options);
  }
  return 1;
}
