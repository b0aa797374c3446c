// sonvexa: looks at, records and feeds the streams of the Sonvexa library from the command line.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "option_checks.h"
#include "rtp_commands.h"
#include "stream_id_option.h"
#include "svx_version.h"

int main(int argc, char** argv) {
  using namespace svx::tools;
  CLI::App app{
      "sonvexa - looks at, records and feeds the audio streams of the Sonvexa library.\n"
      "list, events and monitor only read the shared memory; record, play and tone load\n"
      "the library (in_Sonvexa) like any reader or writer program."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("sonvexa ") + SVX_VERSION_STRING);
  app.footer(
      "A stream's ring holds 262144 floats: one read or write moves at most 262144 / channels - 1\n"
      "sample points (131071 stereo, 65535 with 4 channels); a larger --block is refused (-5).");

  ListOptions list_options;
  CLI::App* list =
      app.add_subcommand("list", "the streams open on this machine, their writer and readers");
  list->add_flag("--json", list_options.json, "one JSON object, for scripts");
  list->add_flag("--ids", list_options.ids, "only the open streams' IDs, one a line");

  ListOptions events_options;
  CLI::App* events = app.add_subcommand(
      "events", "the library's event history, oldest first, UTC: streams created, writers and "
                "readers opening and closing, peers of ended processes taken over");
  events->add_flag("--json", events_options.json, "one JSON object, for scripts");
  events->add_flag("--follow", events_options.follow,
                   "then go on printing new events as they come, until Ctrl+C (with --json: "
                   "one object a line)");

  MonitorOptions monitor_options;
  CLI::App* monitor = app.add_subcommand(
      "monitor", "one line per stream: points per second, fill, overruns, levels, until Ctrl+C");
  monitor->footer(
      "POINTS/S  sample points per second as written, fitted over the last 10 seconds;\n"
      "RATE Hz   the rate the writer gave when it opened the stream;\n"
      "FILL      the share of the stream's ring (262144 values, about 2.7 s of 48 kHz stereo)\n"
      "          that its slowest reader has not read yet: at 100% the writer has to wait.\n"
      "          With no reader: the share of the ring written since the stream began;\n"
      "OVERRUNS  how often the writer had to wait for room (a slow or stuck reader),\n"
      "          counted since the stream was created;\n"
      "LEVELS    the peak of each channel's last block in dB of full scale;\n"
      "reader    each reader's lag behind the writer, in points and milliseconds.");
  monitor->add_option("ID", monitor_options.streams, "stream IDs (default: all open streams)");
  monitor->add_option("--seconds", monitor_options.seconds, "stop after this long")
      ->check(NonNegative());
  monitor->add_option("--interval", monitor_options.interval_ms, "milliseconds between readings")
      ->check(WholeBetween(20, 10000));

  RecordOptions record_options;
  CLI::App* record = app.add_subcommand(
      "record",
      "read a stream into a Broadcast Wave file, until its writer closes (or Ctrl+C)");
  record->footer(
      "The file carries a 'bext' chunk: the UTC date and time of the first point, the points\n"
      "since midnight, and the stream's name. Every block's chunk info (time stamp, counters,\n"
      "calibrated rate) goes into FILE.chunks.csv beside it; the header is brought up to date\n"
      "every 2 seconds, so a recorder that is killed leaves a readable file. The file has the\n"
      "stream's own rate (rounded to whole Hz; the exact one is in the CSV file): sonvexa never\n"
      "resamples.");
  record->add_option("ID", record_options.stream, "stream ID")->required();
  record->add_option("FILE", record_options.file,
                     "the WAV file to write; - writes raw interleaved samples to standard output")
      ->required();
  record->add_option("--seconds", record_options.seconds, "stop after this much of the stream")
      ->check(Positive());
  record->add_option("--format", record_options.format,
                     "s16 or s24 (PCM, the stream's full scale at 2^15 or 2^23) or f32 (default)")
      ->check(CLI::IsMember({"s16", "s24", "f32"}));
  record->add_flag("--pcm16", record_options.pcm16, "the same as --format s16");
  record->add_option("--channels", record_options.channels,
                     "the stream's channels to record, counted from 1, e.g. 2,3 (default: all)");
  record->add_option("--rate", record_options.rate,
                     "the rate the stream must have; another is an error (no resampling)")
      ->check(Positive());
  record->add_option("--chunks", record_options.chunks,
                     "where the chunk infos go (default: FILE.chunks.csv; none for -)");
  record->add_flag("--no-chunks", record_options.no_chunks, "no chunk-info file");
  record->add_flag("--wait", record_options.wait,
                   "also when the stream is not open yet: wait for its writer");
  record->add_flag("--follow", record_options.follow,
                   "when the writer closes, wait for the next one (and go on until Ctrl+C)");
  record->add_option("--lib", record_options.library, "path of the library to load");

  WriteOptions play_options;
  play_options.rate = 0;
  CLI::App* play = app.add_subcommand(
      "play", "write a WAV file (16/24-bit PCM or 32-bit float) into a stream, in real time");
  play->footer(
      "The stream gets the file's own rate: sonvexa never resamples (--rate only checks it).\n"
      "--chunks gives every block the chunk info recorded beside the file (FILE.chunks.csv):\n"
      "its time stamps, counters and calibrated rate, as the recorded stream had them.");
  play->add_option("FILE", play_options.file,
                   "the WAV file to play; - reads raw interleaved samples from standard input "
                   "(with --format, --rate and --channels)")
      ->required();
  play->add_option("ID", play_options.stream, "stream ID")->required();
  play->add_option("--seconds", play_options.seconds, "stop after this much of the file")
      ->check(Positive());
  play->add_option("--format", play_options.format, "with -: s16, s24 or f32")
      ->check(CLI::IsMember({"s16", "s24", "f32"}));
  play->add_option("--rate", play_options.rate,
                   "with -: the samples' rate; with a file: the rate it must have (no resampling)")
      ->check(Positive());
  play->add_option("--channels", play_options.select,
                   "with -: channels per point (1..4); with a file: the file's channels to play, "
                   "counted from 1, e.g. 2,3 (default: all)");
  play->add_flag("--chunks{auto}", play_options.chunks,
                 "feed back the chunk infos recorded beside the file (FILE.chunks.csv)");
  play->add_option("--chunks-from", play_options.chunks, "feed back the chunk infos of this file");
  play->add_option("--block", play_options.block, "sample points per block written")
      ->check(WholeBetween(1, 65536));
  play->add_option("--lib", play_options.library, "path of the library to load");

  WriteOptions tone_options;
  CLI::App* tone =
      app.add_subcommand("tone", "write a sine tone into a stream, in real time, until Ctrl+C");
  tone->add_option("ID", tone_options.stream, "stream ID")->required();
  tone->add_option("--freq", tone_options.freq, "tone frequency in Hz (default 1000)")
      ->check(NonNegative());
  tone->add_option("--rate", tone_options.rate, "sample points per second (default 48000)")
      ->check(Positive());
  tone->add_option("--channels", tone_options.channels, "channels per sample point (default 2)")
      ->check(WholeBetween(1, 4));
  tone->add_option("--amplitude", tone_options.amplitude, "fraction of full scale (default 0.5)")
      ->check(Between(0.0, 1.0));
  tone->add_option("--seconds", tone_options.seconds, "stop after this long")
      ->check(Positive());
  tone->add_option("--block", tone_options.block, "sample points per block written")
      ->check(WholeBetween(1, 65536));
  tone->add_option("--lib", tone_options.library, "path of the library to load");

  NetworkCommands network;
  AddNetworkCommands(app, &network);
  ViewOptions view_options;
  CLI::App* view = AddViewCommand(app, &view_options);
  ApplyStreamIdRule({monitor, record, play, tone, network.send});

  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (argc > 1 && sub->get_name() == argv[1]) known = true;
  }
  if (!known) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    Fail(std::string("unknown sub-command \"") + argv[1] + "\" (" + names +
         "; --help tells more)");
    return 2;  // a usage error, like every other wrong command line
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end well; a wrong command line says what is wrong and exits 2.
    if (e.get_exit_code() == 0) return app.exit(e);
    app.exit(e);
    return 2;
  }

  if (int code = RunNetworkCommands(network); code >= 0) return code;
  if (*list) return RunList(list_options);
  if (*events) return RunEvents(events_options);
  if (*monitor) return RunMonitor(monitor_options);
  if (*record) return RunRecord(record_options);
  if (*play) return RunPlay(play_options);
  if (*view) return RunView(view_options);
  if (*tone) return RunTone(tone_options);
  return 1;
}
