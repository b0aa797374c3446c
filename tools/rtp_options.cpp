// The command-line options of `sonvexa send` and `sonvexa receive`.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "rtp_commands.h"

namespace svx::tools {

// Binds the options straight to the fields of n, so n must stay at the same address until the
// command line is parsed. The two sub-command pointers are stored for RunNetworkCommands, which
// asks them what was given.
void AddNetworkCommands(CLI::App& app, NetworkCommands* n) {
  SendOptions& s = n->send_options;
  CLI::App* send = app.add_subcommand(
      "send", "send a stream as RTP audio (L24, L16 or 32-bit float) to HOST:PORT, until Ctrl+C");
  send->add_option("ID", s.stream, "stream ID")->required();
  send->add_option("--to", s.to, "HOST:PORT: a unicast receiver or a multicast group")
      ->required();
  // Kept in a variable so that --f32 can exclude it: giving both is a parse error, and giving
  // neither leaves both flags false.
  CLI::Option* pcm16 = send->add_flag("--pcm16", s.pcm16, "L16 (16-bit) instead of L24");
  send->add_flag("--f32", s.f32, "32-bit floats, bit for bit (for Sonvexa receivers)")
      ->excludes(pcm16);
  // Sending is held to the dynamic payload types 96 to 127; receive below takes the full 7-bit
  // range from 0.
  send->add_option("--pt", s.payload_type, "RTP payload type (default 96)")
      ->check(CLI::Range(96, 127));
  send->add_option("--ptime", s.ptime_ms, "milliseconds per packet (default 1)")
      ->check(CLI::Range(0.125, 100.0));
  send->add_option("--ttl", s.ttl, "multicast time to live (default 16)")->check(CLI::Range(0, 255));
  send->add_option("--interface", s.interface_address, "address of the interface to send from");
  send->add_option("--sdp", s.sdp_file, "write the session description into this file");
  send->add_flag("--sap", s.sap, "announce the session by SAP on 239.255.255.255:9875");
  send->add_option("--seconds", s.seconds, "stop after this much of the stream")
      ->check(CLI::PositiveNumber);
  send->add_flag("--wait", s.wait, "also when the stream is not open yet: wait for its writer");
  // The range is in 64 bits so that the whole unsigned 32-bit span fits, and it keeps a typed -1
  // out, leaving that value to mean that no SSRC was given.
  send->add_option("--ssrc", s.ssrc, "RTP SSRC (default: a random one)")
      ->check(CLI::Range(static_cast<int64_t>(0), static_cast<int64_t>(0xFFFFFFFF)));
  send->add_option("--lib", s.library, "path of the library to load");
  n->send = send;

  ReceiveOptions& r = n->receive_options;
  CLI::App* receive = app.add_subcommand(
      "receive", "receive RTP audio on HOST:PORT (or as --sdp FILE says) into a stream");
  // One positional takes both forms: `HOST:PORT 7` fills args with two entries, `7` with one. The
  // count alone is checked here, not whether it agrees with --sdp.
  receive->add_option("ARGS", r.args, "HOST:PORT ID, or ID with --sdp")->required()->expected(1, 2);
  receive->add_option("--sdp", r.sdp_file, "the session description to receive");
  CLI::Option* rpcm16 = receive->add_flag("--pcm16", r.pcm16, "L16 instead of L24");
  receive->add_flag("--f32", r.f32, "32-bit floats of a Sonvexa sender")->excludes(rpcm16);
  receive->add_option("--pt", r.payload_type, "RTP payload type (default 96)")
      ->check(CLI::Range(0, 127));
  receive->add_option("--rate", r.rate, "sample points per second (default 48000)")
      ->check(CLI::Range(1.0, 1.0e6));
  // The same 1 to 4 channels that ParseSdp accepts from a session description.
  receive->add_option("--channels", r.channels, "channels per sample point (default 2)")
      ->check(CLI::Range(1, 4));
  receive->add_option("--latency", r.latency_ms,
                      "milliseconds a missing packet is waited for (default 20)")
      ->check(CLI::Range(0, 2000));
  receive->add_option("--interface", r.interface_address, "address of the interface to join on");
  receive->add_option("--seconds", r.seconds, "stop after this much of the stream")
      ->check(CLI::PositiveNumber);
  // A typed 0 is refused, so the field's default 0 stands only for the option being absent.
  receive->add_option("--idle", r.idle, "stop after this many seconds without packets")
      ->check(CLI::PositiveNumber);
  receive->add_option("--port-file", r.port_file, "write the port received on into this file");
  receive->add_option("--lib", r.library, "path of the library to load");
  n->receive = receive;
}

// Call after parsing. A null pointer, as before AddNetworkCommands has run, counts as not given.
int RunNetworkCommands(const NetworkCommands& n) {
  if (n.send && *n.send) return RunSend(n.send_options);
  if (n.receive && *n.receive) return RunReceive(n.receive_options);
  return -1;
}

// Use the results only on true: host may already have been overwritten when a later test fails.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    // The bound is tested before the character after the bracket is read; "[V6]" without a port
    // ends here.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    *host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    // For "mixer:5004" the last colon is at 5, giving "mixer" and "5004".
    colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    *host = text.substr(0, colon);
    if (host->find(':') != std::string::npos) return false;  // IPv6 without brackets
  }
  const std::string digits = text.substr(colon + 1);
  // Digits only and five at most, so stoul cannot throw on signs, blanks or overflow; 99999 gets
  // through and is caught by the range test.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long p = std::stoul(digits);
  if (p > 65535) return false;
  *port = static_cast<uint16_t>(p);
  // Turns down "[]:5004", whose brackets hold nothing; the other branch has already refused an
  // empty host.
  return !host->empty();
}

}  // namespace svx::tools
