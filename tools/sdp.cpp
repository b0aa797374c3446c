/*
 * Writes and reads the text that describes one RTP audio session, and wraps such text in a SAP
 * announcement. WriteSdp emits a fixed order of lines, while ParseSdp scans line by line, passes
 * over what it does not know and keeps the first usable connection, audio and rtpmap lines. The
 * rtpmap is matched to the payload type of the audio line, so it counts only after that line. Both
 * directions take the encoding names from EncodingName or its equals, so a new encoding must be
 * added to the parser as well.
 */
#include "sdp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace svx::tools {

std::string WriteSdp(const SdpSession& s) {
  char ptime[32];
  snprintf(ptime, sizeof(ptime), "%g", s.ptime_ms);
  const char* ip = s.ipv6 ? "IP6" : "IP4";
  std::string c = s.address;
  // An IPv4 group carries its TTL in the connection line (RFC 8866 5.7).
  unsigned first = static_cast<unsigned>(atoi(s.address.c_str()));
  // The number before the first dot decides: 224 to 239 is multicast, so a group with TTL 16 ends
  // in "/16". A host name reads as 0 and gets no suffix.
  if (!s.ipv6 && first >= 224 && first <= 239) c += "/" + std::to_string(s.ttl);
  std::string out;
  out += "v=0\r\n";
  out += "o=- " + std::to_string(s.session_id) + " " + std::to_string(s.session_id) + " IN " +
         (s.origin_ipv6 ? "IP6 " : "IP4 ") + s.origin + "\r\n";
  out += "s=" + s.name + "\r\n";
  out += std::string("c=IN ") + ip + " " + c + "\r\n";
  out += "t=0 0\r\n";
  out += "m=audio " + std::to_string(s.port) + " RTP/AVP " + std::to_string(s.payload_type) + "\r\n";
  out += "a=rtpmap:" + std::to_string(s.payload_type) + " " + EncodingName(s.encoding) + "/" +
         std::to_string(s.rate) + "/" + std::to_string(s.channels) + "\r\n";
  out += std::string("a=ptime:") + ptime + "\r\n";
  out += "a=recvonly\r\n";
  return out;
}

// Fields are filled as lines are read, so on false the session may be partly changed; error is set
// in each such case. Values without a line keep what the caller put there.
bool ParseSdp(const std::string& text, SdpSession* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  bool have_c = false, have_m = false, have_map = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1000) continue;
    if (line.compare(0, 2, "c=") == 0 && !have_c) {
      char net[8] = "", type[8] = "", addr[256] = "";
      // The widths leave room for the terminating zero in each buffer. A line with fewer than
      // three fields is passed over, and a later one can still count.
      if (sscanf(line.c_str() + 2, "%7s %7s %255s", net, type, addr) != 3) continue;
      std::string a = addr;
      size_t slash = a.find('/');
      if (slash != std::string::npos) {
        out->ttl = atoi(a.c_str() + slash + 1);
        a = a.substr(0, slash);
      }
      out->address = a;
      out->ipv6 = strcmp(type, "IP6") == 0;
      have_c = true;
    } else if (line.compare(0, 8, "m=audio ") == 0 && !have_m) {
      unsigned port = 0;
      int pt = -1;
      // "m=audio 5004 RTP/AVP 96" yields both numbers; another profile stops the scan after the
      // port and ends the parse with an error.
      if (sscanf(line.c_str() + 8, "%u RTP/AVP %d", &port, &pt) != 2 || port > 65535 || pt < 0 ||
          pt > 127) {
        *error = "the SDP's audio line \"" + line + "\" is not RTP/AVP with a port and payload type";
        return false;
      }
      out->port = static_cast<uint16_t>(port);
      out->payload_type = pt;
      have_m = true;
    } else if (line.compare(0, 9, "a=rtpmap:") == 0 && have_m && !have_map) {
      // Channels start at 1 because the last part may be left out: "96 L16/48000" converts three
      // fields and means mono.
      int pt = -1, rate = 0, channels = 1;
      char name[32] = "";
      int n = sscanf(line.c_str() + 9, "%d %31[^/]/%d/%d", &pt, name, &rate, &channels);
      // A mapping for another payload type is skipped without setting have_map, so the right one
      // may still follow.
      if (n < 3 || pt != out->payload_type) continue;
      if (strcmp(name, "L24") == 0) {
        out->encoding = RtpEncoding::kL24;
      } else if (strcmp(name, "L16") == 0) {
        out->encoding = RtpEncoding::kL16;
      } else if (strcmp(name, EncodingName(RtpEncoding::kF32)) == 0) {
        out->encoding = RtpEncoding::kF32;
      } else {
        *error = std::string("the SDP's encoding \"") + name + "\" is not L24, L16 or " +
                 EncodingName(RtpEncoding::kF32);
        return false;
      }
      if (rate < 1 || channels < 1 || channels > 4) {
        *error = "the SDP's \"" + line + "\" has no rate or 1..4 channels";
        return false;
      }
      out->rate = rate;
      out->channels = channels;
      have_map = true;
    } else if (line.compare(0, 8, "a=ptime:") == 0 && have_m) {
      out->ptime_ms = atof(line.c_str() + 8);
    } else if (line.compare(0, 2, "s=") == 0) {
      out->name = line.substr(2, 200);
    }
  }
  if (!have_c || !have_m || !have_map) {
    *error = "the SDP has no connection line, audio line or rtpmap for its payload type";
    return false;
  }
  return true;
}

std::vector<uint8_t> BuildSap(const std::string& sdp, const uint8_t origin[4], uint16_t hash,
                              bool deletion) {
  static const char kType[] = "application/sdp";
  // V=1, IPv4 origin, announcement or deletion, no authentication, then the hash and the origin.
  const uint8_t head[8] = {static_cast<uint8_t>(0x20 | (deletion ? 0x04 : 0)), 0,
                           static_cast<uint8_t>(hash >> 8), static_cast<uint8_t>(hash),
                           origin[0], origin[1], origin[2], origin[3]};
  // 8 bytes of head, 16 of type with its zero, then the text: a 300-byte description makes 324
  // bytes.
  std::vector<uint8_t> out(sizeof(head) + sizeof(kType) + sdp.size());
  memcpy(out.data(), head, sizeof(head));
  memcpy(out.data() + sizeof(head), kType, sizeof(kType));  // with its terminating zero
  if (!sdp.empty()) memcpy(out.data() + sizeof(head) + sizeof(kType), sdp.data(), sdp.size());
  return out;
}

}  // namespace svx::tools
