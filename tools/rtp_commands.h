// `sonvexa send` and `sonvexa receive`: a stream over RTP to other machines and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtp_packet.h"

namespace CLI {
class App;
}

namespace svx::tools {

struct SendOptions {
  std::string library;
  std::string stream;
  std::string to;  // HOST:PORT
  bool pcm16 = false;
  bool f32 = false;
  int32_t payload_type = 96;
  double ptime_ms = 1.0;
  int32_t ttl = 16;
  std::string interface_address;
  std::string sdp_file;
  bool sap = false;
  double seconds = 0;  // 0: until Ctrl+C or the writer closes
  bool wait = false;
  int64_t ssrc = -1;  // -1: a random one
};
int RunSend(const SendOptions& o);

struct ReceiveOptions {
  std::string library;
  std::vector<std::string> args;  // [HOST:PORT] ID
  std::string sdp_file;
  bool pcm16 = false;
  bool f32 = false;
  int32_t payload_type = 96;
  double rate = 48000;
  int32_t channels = 2;
  int32_t latency_ms = 20;
  std::string interface_address;
  double seconds = 0;  // 0: until Ctrl+C
  double idle = 0;     // >0: end after this long without packets, once some came
  std::string port_file;  // written with the port received on, once bound
};
int RunReceive(const ReceiveOptions& o);

struct NetworkCommands {
  CLI::App* send = nullptr;
  CLI::App* receive = nullptr;
  SendOptions send_options;
  ReceiveOptions receive_options;
};
void AddNetworkCommands(CLI::App& app, NetworkCommands* n);
// The exit code of the network command given, or -1 when neither was.
int RunNetworkCommands(const NetworkCommands& n);

// "HOST:PORT" or "[V6]:PORT" -> host and port; false when it is not of that form.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);

}  // namespace svx::tools
