// Session descriptions written for GStreamer, ffmpeg and VLC, read back, and SAP announcements.
#include "sdp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace svx::tools {
namespace {

TEST(Sdp, WrittenAsPeersReadIt) {
  SdpSession s;
  s.address = "239.1.2.3";
  s.port = 5004;
  s.ttl = 16;
  s.origin = "192.168.1.5";
  s.session_id = 42;
  s.name = "sonvexa VLF";
  // The whole text is compared, so the order of the lines and their CRLF ends are fixed too. What
  // is not set above comes from the defaults of SdpSession: L24, 48000 Hz, two channels, payload
  // type 96 and 1 ms.
  EXPECT_EQ(WriteSdp(s),
            "v=0\r\no=- 42 42 IN IP4 192.168.1.5\r\ns=sonvexa VLF\r\nc=IN IP4 239.1.2.3/16\r\n"
            "t=0 0\r\nm=audio 5004 RTP/AVP 96\r\na=rtpmap:96 L24/48000/2\r\na=ptime:1\r\n"
            "a=recvonly\r\n");
  s.address = "127.0.0.1";
  s.encoding = RtpEncoding::kL16;
  s.payload_type = 100;
  s.rate = 96000;
  s.channels = 1;
  s.ptime_ms = 0.5;
  const std::string unicast = WriteSdp(s);
  // The time to live is still 16 here, but it is written only behind a multicast address.
  EXPECT_NE(unicast.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos);
  EXPECT_NE(unicast.find("a=rtpmap:100 L16/96000/1\r\na=ptime:0.5\r\n"), std::string::npos);
}

TEST(Sdp, ReadBackAndFromOthers) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::string address;
    uint16_t port;
    RtpEncoding encoding;
    int32_t rate, channels, pt;
  };
  // Written and then read back, this covers IPv6, float samples and four channels.
  SdpSession f32;
  f32.address = "::1";
  f32.ipv6 = true;
  f32.port = 6000;
  f32.encoding = RtpEncoding::kF32;
  f32.channels = 4;
  // In the mono case the audio line names type 97, so the mapping of 96 is passed over, and a
  // missing channel count means one. Port 70000 must be refused, as cut to 16 bits it would pass
  // for 4464.
  const Case cases[] = {
      {"ours", WriteSdp(f32), true, "::1", 6000, RtpEncoding::kF32, 48000, 4, 96},
      {"an AES67 device's, LF line ends",
       "v=0\no=- 1 0 IN IP4 10.0.0.9\ns=Stage\nc=IN IP4 239.69.1.1/32\nt=0 0\n"
       "a=clock-domain:PTPv2 0\nm=audio 5004 RTP/AVP 98\na=rtpmap:98 L24/48000/8\n",
       false, "", 0, RtpEncoding::kL24, 0, 0, 0},
      {"mono L16 without channel count",
       "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 7000 RTP/AVP 97\r\na=rtpmap:96 L24/48000/2\r\n"
       "a=rtpmap:97 L16/44100\r\n",
       true, "127.0.0.1", 7000, RtpEncoding::kL16, 44100, 1, 97},
      {"no audio line", "v=0\r\nc=IN IP4 127.0.0.1\r\n", false, "", 0, RtpEncoding::kL24, 0, 0, 0},
      {"another encoding", "v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 5 RTP/AVP 96\r\na=rtpmap:96 opus/48000/2\r\n",
       false, "", 0, RtpEncoding::kL24, 0, 0, 0},
      {"port out of range", "v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 70000 RTP/AVP 96\r\n", false, "", 0,
       RtpEncoding::kL24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SdpSession s;
    std::string error;
    ASSERT_EQ(ParseSdp(c.text, &s, &error), c.ok) << c.what << ": " << error;
    // A refusal has to say why; the session itself is then not looked at.
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(s.address, c.address) << c.what;
    EXPECT_EQ(s.port, c.port) << c.what;
    EXPECT_EQ(s.encoding, c.encoding) << c.what;
    EXPECT_EQ(s.rate, c.rate) << c.what;
    EXPECT_EQ(s.channels, c.channels) << c.what;
    EXPECT_EQ(s.payload_type, c.pt) << c.what;
  }
}

TEST(Sdp, SapAnnouncementAndDeletion) {
  const uint8_t origin[4] = {10, 0, 0, 7};
  const std::string sdp = "v=0\r\n";
  std::vector<uint8_t> a = BuildSap(sdp, origin, 0x1234, false);
  // Version 1 with an IPv4 origin, no authentication data, the hash high byte first, and the
  // origin's four bytes.
  const uint8_t head[] = {0x20, 0, 0x12, 0x34, 10, 0, 0, 7};
  // The 16 bytes are the 15 characters of the payload type and its closing zero, which the string
  // built from a plain pointer below relies on.
  ASSERT_EQ(a.size(), 8 + 16 + sdp.size());
  EXPECT_EQ(memcmp(a.data(), head, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data() + 8)), "application/sdp");
  EXPECT_EQ(std::string(a.begin() + 24, a.end()), sdp);
  // A deletion differs in the first byte by the bit 0x04.
  EXPECT_EQ(BuildSap(sdp, origin, 0x1234, true)[0], 0x24);
}

}  // namespace
}  // namespace svx::tools
