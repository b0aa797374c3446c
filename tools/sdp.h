// Session descriptions (SDP) of an RTP audio stream as GStreamer, ffmpeg, VLC and AES67 tools
// read them, and SAP announcements that carry one. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtp_packet.h"

namespace svx::tools {

struct SdpSession {
  std::string address;  // where the packets go: the group, or the unicast receiver
  bool ipv6 = false;
  uint16_t port = 0;
  int32_t ttl = 0;  // written for IPv4 multicast groups
  std::string origin = "127.0.0.1";  // the sender's own address
  bool origin_ipv6 = false;
  uint64_t session_id = 0;
  std::string name = "sonvexa";
  RtpEncoding encoding = RtpEncoding::kL24;
  int32_t payload_type = 96;
  int32_t rate = 48000;
  int32_t channels = 2;
  double ptime_ms = 1.0;
};

std::string WriteSdp(const SdpSession& s);
// Reads the first audio medium; false with the reason in *error.
bool ParseSdp(const std::string& text, SdpSession* out, std::string* error);

// A SAP announcement (version 1) of `sdp` from the IPv4 origin `origin` (4 bytes, network
// order); `deletion` makes it the withdrawal that ends a session.
std::vector<uint8_t> BuildSap(const std::string& sdp, const uint8_t origin[4], uint16_t hash,
                              bool deletion);

}  // namespace svx::tools
