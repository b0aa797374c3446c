// `sonvexa send ID --to HOST:PORT`: a reader of the stream that sends what it reads as RTP, one
// packet per read of a packet's points, with the chunk record of the read beside the samples
// whenever it is not the one the receiver would work out from the record sent before (a new
// block of the writer's), and once a second for receivers that join late.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chunk_info.h"
#include "commands.h"
#include "os.h"
#include "rtp_commands.h"
#include "sdp.h"
#include "socket.h"
#include "table_view.h"
#include "terminal.h"
#include "thread.h"

namespace svx::tools {

namespace {

// A read that finds nothing comes back after this long, so the main loop still gets to look at the
// stop request, the next announcement and whether the writer is open.
constexpr int32_t kReadTimeoutMs = 100;
constexpr int32_t kStride = 4;  // room for every channel count a stream can have
constexpr size_t kMaxPacket = 1472;  // an Ethernet frame of 1500 bytes less IPv4 and UDP headers
constexpr int32_t kSapPort = 9875;
constexpr double kSapIntervalS = 5.0;
// A receiver that joins late learns the record within this many seconds.
constexpr double kRecordRepeatS = 1.0;

// A xorshift generator, seeded on the first call from the performance counter and the process id.
// Its steps never turn a nonzero state into zero, so the seeding runs only once. The result is
// bits 16 to 47 of the state.
uint32_t RandomWord() {
  static uint64_t state = 0;
  if (state == 0) {
    state = static_cast<uint64_t>(os::PerformanceCounter()) ^
            (static_cast<uint64_t>(os::ProcessId()) << 32) ^ 0x9E3779B97F4A7C15ull;
  }
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint32_t>(state >> 16);
}

// Without a usable counter frequency this stays 0, so whatever waits for an interval to pass does
// not fire again.
double Seconds(int64_t since) {
  int64_t f = os::PerformanceFrequency();
  return f > 0 ? static_cast<double>(os::PerformanceCounter() - since) / f : 0;
}

// State of the one outgoing RTP flow. SendPacket moves the header and the counters on together,
// after the socket took the packet. The header's timestamp wraps at 32 bits; `sent_points` does
// not, so distances between records are measured with it.
struct Sender {
  os::UdpSocket socket;
  os::SocketAddress to;
  RtpEncoding encoding = RtpEncoding::kL24;
  RtpHeader header;
  int32_t channels = 0;
  int64_t sent_points = 0;
  int64_t packets = 0;
  int64_t records = 0;
  bool have_record = false;
  SVX_ChunkInfo last;  // the record sent last, at point last_at
  int64_t last_at = 0;
  double rate = 0;
  std::vector<uint8_t> packet = std::vector<uint8_t>(kMaxDatagram);
  std::string error;
};

// Sends `points` points read with record `ci` (iValidity 0: the stream has none).
bool SendPacket(Sender* s, float* samples, int32_t points, SVX_ChunkInfo ci, bool block_ends) {
  // kStride floats per point down to the stream's channels, in place.
  for (int32_t i = 0; i < points; ++i) {
    // Walking forward is safe because the target index never passes the source index while
    // channels <= kStride. With 2 channels, point 3 moves from floats 12 and 13 to 6 and 7. The
    // caller's buffer is changed by this.
    for (int32_t c = 0; c < s->channels; ++c) samples[i * s->channels + c] = samples[i * kStride + c];
  }
  // The count and the channels must describe this packet before the comparison below, or a short
  // packet would look like a new block.
  ci.nPointsInChunk = points;
  ci.nChannelsPerPoint = s->channels;
  ChunkRecord record;
  int32_t count = 0;
  if (ci.iValidity != 0) {
    SVX_ChunkInfo predicted = s->last;
    if (s->have_record) {
      // Moves the last record on to the present point. If it went out at point 480 and 960 points
      // are sent, it is shifted by 480.
      ShiftChunkInfo(&predicted, s->sent_points - s->last_at);
      predicted.nPointsInChunk = points;
    }
    // The comparison covers every byte, so a difference in any field sends a fresh record. The
    // repeat is counted in points, not clock time: at 48000 points per second and 48 per packet,
    // an unchanged record goes out with every 1000th packet.
    if (!s->have_record || memcmp(&predicted, &ci, sizeof(ci)) != 0 ||
        (s->sent_points - s->last_at) >= s->rate * kRecordRepeatS) {
      record.timestamp = s->header.timestamp;
      record.info = ci;
      count = 1;
      s->last = ci;
      s->last_at = s->sent_points;
      s->have_record = true;
      ++s->records;
    }
  }
  // The reciprocal of the value range brings full scale to 1.0: a range of 2.0 gives 0.5. Without
  // a positive range the samples keep their scale.
  const float scale = ci.dValueRange > 0 ? static_cast<float>(1.0 / ci.dValueRange) : 1.0f;
  size_t size = BuildRtp(s->header, block_ends ? kFlagBlockEnds : 0, &record, count, samples, points, s->channels, s->encoding,
                         scale, s->packet.data(), kMaxPacket);
  if (size == 0) {
    s->error = "a packet does not fit into " + std::to_string(kMaxPacket) + " bytes";
    return false;
  }
  if (!os::UdpSend(s->socket, s->to, s->packet.data(), size, &s->error)) return false;
  // RunSend sets the marker for the first packet only. The sequence number counts packets and
  // wraps from 65535 to 0, while the timestamp counts points.
  s->header.marker = false;
  s->header.sequence = static_cast<uint16_t>(s->header.sequence + 1);
  s->header.timestamp += static_cast<uint32_t>(points);
  s->sent_points += points;
  ++s->packets;
  return true;
}

// The session's SAP messages and the socket they leave by. `sent` lets the first announcement go
// out at once instead of after an interval.
struct Announcer {
  bool on = false;
  os::UdpSocket socket;
  os::SocketAddress to;
  std::vector<uint8_t> announce, withdraw;
  int64_t last = 0;
  bool sent = false;
};

}  // namespace

// Opens the stream and the socket, describes the session, then sends one packet behind its reads
// until stopped, the target is reached, the writer closes or something fails. Each early return
// has to release what was opened before it: the input, then the binding, then the sockets.
int RunSend(const SendOptions& o) {
  std::string host, error;
  uint16_t port = 0;
  if (!SplitHostPort(o.to, &host, &port) || port == 0) {
    return Fail("--to \"" + o.to + "\" is not HOST:PORT with a port of 1..65535");
  }
  Sender s;
  // If both options are set, f32 wins over pcm16.
  s.encoding = o.f32 ? RtpEncoding::kF32 : o.pcm16 ? RtpEncoding::kL16 : RtpEncoding::kL24;
  if (!os::ResolveAddress(host, port, &s.to, &error)) return Fail(error);
  StreamState state;
  if (!o.wait && !FindStream(o.stream, &state)) {
    return Fail("no stream \"" + Printable(o.stream) +
                "\" is open (see `sonvexa list`; --wait sends one that starts later)");
  }
  if (!os::UdpOpenSender(s.to, o.ttl, o.interface_address, &s.socket, &error)) return Fail(error);

  LibraryBinding b;
  if (!LoadLibrary(o.library, &b)) {
    os::UdpClose(&s.socket);
    return 1;
  }
  // Installed before the wait below, so that Ctrl+C can end that too.
  os::InstallStopHandler();
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  double rate = 0;
  // Read with room for every channel count, so that the slot opened before a writer came keeps
  // every point from the writer's first on.
  int32_t h = Binding_OpenAudioInput(&b, o.stream.c_str(), "sonvexa send", -1.0, &rate, kStride,
                                     200, 0, &ci);
  int32_t channels = 0;
  // Polls until the writer is open with 1 to 4 channels and a rate of at least 1. Without --wait
  // the first look decides.
  while (h >= 0) {
    Binding_GetOutputParams(&b, o.stream.c_str(), &rate, &channels);
    if (FindStream(o.stream, &state) && state.writer_open && channels >= 1 && channels <= 4 &&
        rate >= 1)
      break;
    if (!o.wait || os::StopRequested()) {
      Binding_CloseAudioInput(&b);
      // Leads into the failure branch below, where the text already in `error` is used instead of
      // one for this code.
      h = -1;
      error = o.wait ? "stopped before a writer came" : "the stream has no writer open";
      break;
    }
    os::SleepMs(5);
  }
  if (h < 0) {
    std::string text = error.empty() ? Binding_ErrorCodeToString(&b, h) : error;
    Binding_Release(&b);
    os::UdpClose(&s.socket);
    return Fail("cannot read stream \"" + Printable(o.stream) + "\": " + text);
  }
  const double integral_rate = std::round(rate);
  // Rounded to whole points: 1 ms at 44100 points per second gives 44.
  const int32_t per_packet = static_cast<int32_t>(std::lround(rate * o.ptime_ms / 1000.0));
  // Sized for a packet that carries a chunk record, so that a --ptime which fits only without one
  // is refused here and not in the middle of sending.
  size_t largest = kRtpHeaderSize + 4 + kChunkRecordSize +
                   static_cast<size_t>(per_packet) * channels * BytesPerSample(s.encoding);
  std::string fail;
  if (h < 0) {
    fail = std::string("cannot read stream \"") + Printable(o.stream) +
           "\": " + Binding_ErrorCodeToString(&b, h);
  } else if (std::fabs(rate - integral_rate) > 1e-6 || integral_rate > 4.0e9) {
    fail = "RTP counts whole sample points per second; the stream has " + std::to_string(rate);
  } else if (per_packet < 1 || largest > kMaxPacket) {
    fail = "--ptime " + std::to_string(o.ptime_ms) + " gives packets of " +
           std::to_string(per_packet) + " points, " + std::to_string(largest) +
           " bytes: 1 point and at most " + std::to_string(kMaxPacket) + " bytes fit";
  }
  if (!fail.empty()) {
    if (h >= 0) Binding_CloseAudioInput(&b);
    Binding_Release(&b);
    os::UdpClose(&s.socket);
    return Fail(fail);
  }
  s.channels = channels;
  s.rate = rate;
  s.header.payload_type = static_cast<uint8_t>(o.payload_type);
  // A negative option means that none was chosen. RTP advises random starting values for the
  // sequence number and timestamp as well.
  s.header.ssrc = o.ssrc >= 0 ? static_cast<uint32_t>(o.ssrc) : RandomWord();
  s.header.sequence = static_cast<uint16_t>(RandomWord());
  s.header.timestamp = RandomWord();
  s.header.marker = true;

  SdpSession session;
  bool ipv6 = false;
  session.address = os::AddressHost(s.to, &ipv6);
  session.ipv6 = ipv6;
  session.port = port;
  session.ttl = o.ttl;
  os::SocketAddress local;
  if (os::UdpSourceFor(s.to, &local)) {
    bool v6 = false;
    session.origin = os::AddressHost(local, &v6);
    session.origin_ipv6 = v6;
  }
  session.session_id = RandomWord();
  session.name = "sonvexa " + Printable(o.stream);
  session.encoding = s.encoding;
  session.payload_type = o.payload_type;
  session.rate = static_cast<int32_t>(integral_rate);
  session.channels = channels;
  // The real duration after rounding, not the option's: 44 points at 44100 per second are about
  // 0.998 ms.
  session.ptime_ms = per_packet * 1000.0 / rate;
  const std::string sdp = WriteSdp(session);
  if (!o.sdp_file.empty()) {
    FILE* f = fopen(o.sdp_file.c_str(), "wb");
    bool ok = f && fwrite(sdp.data(), 1, sdp.size(), f) == sdp.size();
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
      Binding_CloseAudioInput(&b);
      Binding_Release(&b);
      os::UdpClose(&s.socket);
      return Fail("cannot write the session description \"" + o.sdp_file + "\"");
    }
  }
  Announcer sap;
  if (o.sap) {
    // Stays all zero when the source address is unknown or IPv6.
    uint8_t origin[4] = {0, 0, 0, 0};
    if (local.length > 0 && !session.origin_ipv6) {
      unsigned a = 0, b2 = 0, c = 0, d = 0;
      if (sscanf(session.origin.c_str(), "%u.%u.%u.%u", &a, &b2, &c, &d) == 4) {
        origin[0] = static_cast<uint8_t>(a);
        origin[1] = static_cast<uint8_t>(b2);
        origin[2] = static_cast<uint8_t>(c);
        origin[3] = static_cast<uint8_t>(d);
      }
    }
    // Both messages carry the same hash and origin, by which SAP listeners match a withdrawal to
    // its announcement.
    const uint16_t hash = static_cast<uint16_t>(session.session_id);
    sap.announce = BuildSap(sdp, origin, hash, false);
    sap.withdraw = BuildSap(sdp, origin, hash, true);
    if (!os::ResolveAddress("239.255.255.255", kSapPort, &sap.to, &error) ||
        !os::UdpOpenSender(sap.to, o.ttl, o.interface_address, &sap.socket, &error)) {
      Binding_CloseAudioInput(&b);
      Binding_Release(&b);
      os::UdpClose(&s.socket);
      return Fail("cannot announce by SAP: " + error);
    }
    sap.on = true;
  }

  printf("Sending stream \"%s\" to %s: RTP %s/%d/%d, payload type %d, %d points per packet; "
         "Ctrl+C ends it.\n",
         Printable(o.stream).c_str(), os::AddressText(s.to).c_str(), EncodingName(s.encoding),
         session.rate, channels, o.payload_type, per_packet);
  fflush(stdout);

  const bool progress = os::IsTerminal(stderr);
  // 2.5 s at 48000 points per second make 120000 points; -1 means no limit.
  const int64_t target = o.seconds > 0 ? std::llround(o.seconds * rate) : -1;
  // The packet in hand goes out once the next read shows whether more of the stream is there
  // already: when not, it is the last of what the writer has written, and says so, so that the
  // receiver hands the block on at once instead of waiting for the next one.
  std::vector<float> block(static_cast<size_t>(per_packet) * kStride), next(block.size());
  SVX_ChunkInfo next_ci;
  int32_t held = 0;  // points in `block`, not yet sent
  const int64_t start = os::PerformanceCounter();
  double shown = -1;
  bool failed = false, writer_gone = false;
  // Held points count as done here, so reading stops at the target although the last packet is
  // still to be sent.
  while (!os::StopRequested() && !failed && (target < 0 || s.sent_points + held < target)) {
    if (sap.on && (!sap.sent || Seconds(sap.last) >= kSapIntervalS)) {
      std::string sap_error;
      // The outcome is not checked: a lost announcement does not stop the audio, and the next one
      // follows after the interval.
      os::UdpSend(sap.socket, sap.to, sap.announce.data(), sap.announce.size(), &sap_error);
      sap.last = os::PerformanceCounter();
      sap.sent = true;
    }
    int32_t want = per_packet;
    const int64_t left = target - s.sent_points - held;
    // With a target of 100 and 48 per packet, 96 points are sent or held after two reads, so the
    // third asks for 4.
    if (target >= 0 && left < want) want = static_cast<int32_t>(left);
    PrepareChunkInfo(&next_ci);
    // With a packet in hand the read only polls, so that packet is not delayed; with none it may
    // wait.
    int32_t got = Binding_ReadInputSamplePoints(&b, next.data(), want, kStride,
                                                held > 0 ? 0 : kReadTimeoutMs, &next_ci, nullptr);
    if (got == SVX_RESULT_CANNOT_READ_YET) got = 0;
    if (got < 0) {
      error = std::string("reading failed: ") + Binding_ErrorCodeToString(&b, got);
      failed = true;
      break;
    }
    // Must come before the swap, while `block` and `ci` still belong to the held packet. An empty
    // read marks it as the end of a block.
    if (held > 0 && !SendPacket(&s, block.data(), held, ci, got == 0)) failed = true;
    held = 0;
    if (got > 0) {
      // The buffers trade places without copying, and the record has to move along with its
      // samples.
      block.swap(next);
      ci = next_ci;
      held = got;
    } else if (FindStream(o.stream, &state) && !state.writer_open) {
      // Looked at only after an empty read, when the held packet has already gone out.
      writer_gone = true;
      break;
    }
    if (progress && Seconds(start) - shown >= 0.25) {
      shown = Seconds(start);
      fprintf(stderr, "\r%.1f s, %lld packets", s.sent_points / rate,
              static_cast<long long>(s.packets));
    }
  }
  // Reached with points in hand after a stop or at the target. After a failure they are dropped.
  if (held > 0 && !failed && !SendPacket(&s, block.data(), held, ci, true)) failed = true;
  // The writer has closed: what is left of the stream, less than a packet, goes out last.
  for (int32_t size = per_packet / 2; writer_gone && size >= 1 && !failed; size /= 2) {
    for (;;) {
      // This size would overshoot the target; a smaller one may still fit.
      if (target >= 0 && target - s.sent_points < size) break;
      PrepareChunkInfo(&ci);
      int32_t got =
          Binding_ReadInputSamplePoints(&b, block.data(), size, kStride, 0, &ci, nullptr);
      if (got <= 0) break;
      if (!SendPacket(&s, block.data(), got, ci, true)) {
        failed = true;
        break;
      }
    }
  }
  if (progress) fprintf(stderr, "\n");
  if (sap.on) {
    std::string sap_error;
    os::UdpSend(sap.socket, sap.to, sap.withdraw.data(), sap.withdraw.size(), &sap_error);
    os::UdpClose(&sap.socket);
  }
  Binding_CloseAudioInput(&b);
  Binding_Release(&b);
  os::UdpClose(&s.socket);
  printf("Sent %lld points (%.3f s) in %lld packets, %lld chunk records%s.\n",
         static_cast<long long>(s.sent_points), s.sent_points / rate,
         static_cast<long long>(s.packets), static_cast<long long>(s.records),
         writer_gone ? "; the stream's writer closed" : "");
  fflush(stdout);
  // A read failure leaves its text in `error`, a send failure in `s.error`.
  if (failed) return Fail(error.empty() ? s.error : error);
  return 0;
}

}  // namespace svx::tools
