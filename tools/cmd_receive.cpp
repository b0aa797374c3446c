// `sonvexa receive HOST:PORT ID`: the writer of stream ID, fed by an RTP sender through the
// jitter buffer. Each piece that leaves the buffer is written as its own block, with the record
// the sender sent for its first point or, between records, the one before moved on to it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calendar.h"
#include "chunk_info.h"
#include "commands.h"
#include "jitter_buffer.h"
#include "os.h"
#include "rtp_commands.h"
#include "sdp.h"
#include "socket.h"
#include "terminal.h"
#include "thread.h"

namespace svx::tools {

namespace {

constexpr int32_t kWriteTimeoutMs = 200;
constexpr int32_t kMaxPointsPerPacket = 16384;
constexpr int32_t kMaxBlock = 16384;  // points gathered for one block
constexpr int32_t kMaxWriteFloats = SVX_RING_FLOATS / 8;

int64_t NowMs() {
  int64_t f = os::PerformanceFrequency();
  return f > 0 ? os::PerformanceCounter() / (f / 1000 > 0 ? f / 1000 : 1) : os::MillisecondClock();
}

double NowUnixSeconds() {
  SVX_SystemTime t;
  os::GetUtcTime(&t);
  return DateTimeToUnixSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                               t.wSecond + t.wMilliseconds / 1000.0);
}

struct Receiver {
  LibraryBinding* b = nullptr;
  RtpEncoding encoding = RtpEncoding::kL24;
  int32_t channels = 2;
  double rate = 48000;
  int64_t written = 0;
  int64_t target = -1;
  // The record of the point at record_at (an extended time stamp of run record_run).
  bool have_record = false;
  int64_t record_run = 0;
  int64_t record_at = 0;
  SVX_ChunkInfo record;
  bool from_sender = false;  // the record came from the sender, not made here
  int64_t invalid = 0;       // datagrams that are not packets of this stream
  int64_t records = 0;
  int64_t bad_records = 0;
  std::string error;
  std::vector<float> scratch;
};

// The record of the piece's first point: one sent, or the last one moved on to it; a receiver of
// a sender without records makes its own from the rate and the arrival time.
SVX_ChunkInfo RecordAt(Receiver* r, int64_t run, int64_t at) {
  if (!r->have_record || r->record_run != run) {
    PrepareChunkInfo(&r->record);
    r->record.dSampleRate = r->rate;
    r->record.iValidity = SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_VALID_TIME;
    r->record.nTotalPoints = r->written;
    r->record.dRelativeTime = r->written / r->rate;
    SetUnixTime(&r->record, NowUnixSeconds());
    r->have_record = true;
    r->record_run = run;
    r->record_at = at;
    r->from_sender = false;
  }
  SVX_ChunkInfo ci = r->record;
  ShiftChunkInfo(&ci, at - r->record_at);
  return ci;
}

bool WriteBlock(Receiver* r, const float* samples, int32_t points, SVX_ChunkInfo ci) {
  if (r->target >= 0 && r->written + points > r->target)
    points = static_cast<int32_t>(r->target - r->written);
  if (points <= 0) return true;
  // A long gap's silence (up to a second) or a long block goes in as several blocks, each small
  // enough for the ring to take while readers hold part of it.
  const int32_t most = kMaxWriteFloats / r->channels;
  while (points > most) {
    if (!WriteBlock(r, samples, most, ci)) return false;
    if (samples) samples += static_cast<size_t>(most) * r->channels;
    ShiftChunkInfo(&ci, most);
    points -= most;
  }
  ci.nPointsInChunk = points;
  ci.nChannelsPerPoint = r->channels;
  const size_t n = static_cast<size_t>(points) * r->channels;
  r->scratch.assign(n, 0.0f);
  // L24 and L16 carry fractions of full scale; the floats of the sender's stream come back.
  const double full = r->encoding != RtpEncoding::kF32 && ci.dValueRange > 0 ? ci.dValueRange : 1;
  if (samples) {
    for (size_t i = 0; i < n; ++i)
      r->scratch[i] = full == 1 ? samples[i] : static_cast<float>(samples[i] * full);
  }
  int32_t w;
  do {
    w = Binding_WriteOutputSamplePoints(r->b, r->scratch.data(), points, r->channels,
                                        kWriteTimeoutMs, &ci, nullptr);
  } while (w == SVX_RESULT_CANNOT_WRITE_YET && !os::StopRequested());
  if (w == SVX_RESULT_CANNOT_WRITE_YET) return true;
  if (w < 0) {
    r->error = std::string("writing failed: ") + Binding_ErrorCodeToString(r->b, w);
    return false;
  }
  r->written += points;
  return true;
}

// The points gathered for the next block: the sender's blocks are begun by its records, so
// that a reader here finds the record of the block its first point lies in, as a reader of
// the sender's stream does.
struct Pending {
  std::vector<float> samples;
  int32_t points = 0;
  bool silence = false;
  SVX_ChunkInfo record;
  int64_t since_ms = 0;
};

bool Flush(Receiver* r, Pending* p) {
  if (p->points == 0) return true;
  bool ok = WriteBlock(r, p->silence ? nullptr : p->samples.data(), p->points, p->record);
  p->points = 0;
  p->samples.clear();
  return ok;
}

// Adds points to the block being gathered, or begins a new one.
bool Gather(Receiver* r, Pending* p, const float* samples, int32_t points, bool starts_block,
            int64_t run, int64_t at, int64_t now_ms) {
  const bool silence = samples == nullptr;
  if (p->points > 0 && (starts_block || silence != p->silence)) {
    if (!Flush(r, p)) return false;
  }
  if (p->points == 0) {
    p->record = RecordAt(r, run, at);
    p->silence = silence;
    p->since_ms = now_ms;
  }
  if (!silence) p->samples.insert(p->samples.end(), samples, samples + points * r->channels);
  p->points += points;
  return true;
}

// Takes one piece from the jitter buffer, split where the sender's records begin.
bool TakePiece(Receiver* r, Pending* pending, const JitterEntry& e, int64_t first, int64_t now_ms) {
  if (pending->points > 0 && e.run != r->record_run && !Flush(r, pending)) return false;
  int32_t done = 0;
  bool starts = e.run != r->record_run;
  for (size_t k = 0; k <= e.records.size(); ++k) {
    const int32_t upto = k < e.records.size() ? e.record_offsets[k] : e.points;
    if (upto > done) {
      const float* s = e.samples.empty() ? nullptr : e.samples.data() + done * r->channels;
      if (!Gather(r, pending, s, upto - done, starts, e.run, first + done, now_ms)) return false;
      done = upto;
      starts = false;
    }
    if (k < e.records.size()) {
      r->record = e.records[k].info;
      r->record_run = e.run;
      r->record_at = first + e.record_offsets[k];
      r->have_record = true;
      r->from_sender = true;
      ++r->records;
      starts = true;
    }
  }
  return !e.block_ends || Flush(r, pending);
}

void PrintStats(FILE* f, const JitterBuffer& j, const Receiver& r, const char* end) {
  fprintf(f,
          "%lld packets, lost %lld, late %lld, duplicates %lld, reordered %lld, restarts %lld, "
          "not ours %lld, %.1f ms buffered%s",
          static_cast<long long>(j.stats.packets), static_cast<long long>(j.stats.lost),
          static_cast<long long>(j.stats.late), static_cast<long long>(j.stats.duplicates),
          static_cast<long long>(j.stats.reordered), static_cast<long long>(j.stats.restarts),
          static_cast<long long>(r.invalid + j.stats.foreign),
          JitterDepth(j) * 1000.0 / r.rate, end);
}

}  // namespace

int RunReceive(const ReceiveOptions& o) {
  std::string host, error, stream;
  uint16_t port = 0;
  Receiver r;
  r.encoding = o.f32 ? RtpEncoding::kF32 : o.pcm16 ? RtpEncoding::kL16 : RtpEncoding::kL24;
  r.channels = o.channels;
  r.rate = o.rate;
  int32_t payload_type = o.payload_type;
  if (!o.sdp_file.empty()) {
    if (o.args.size() != 1) return Fail("with --sdp, give only the stream ID");
    stream = o.args[0];
    FILE* f = fopen(o.sdp_file.c_str(), "rb");
    if (!f) return Fail("cannot read the session description \"" + o.sdp_file + "\"");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < 65536) text.append(buf, n);
    fclose(f);
    SdpSession s;
    if (!ParseSdp(text, &s, &error)) return Fail("\"" + o.sdp_file + "\": " + error);
    host = s.address;
    port = s.port;
    r.encoding = s.encoding;
    r.rate = s.rate;
    r.channels = s.channels;
    payload_type = s.payload_type;
  } else {
    if (o.args.size() != 2) return Fail("give HOST:PORT and the stream ID (or --sdp FILE and ID)");
    if (!SplitHostPort(o.args[0], &host, &port)) {
      return Fail("\"" + o.args[0] + "\" is not HOST:PORT (port 0: any free one)");
    }
    stream = o.args[1];
  }
  os::SocketAddress local;
  if (!os::ResolveAddress(host, port, &local, &error)) return Fail(error);
  os::UdpSocket sock;
  if (!os::UdpOpenReceiver(local, o.interface_address, &sock, &error)) return Fail(error);
  os::SocketAddress bound;
  if (!os::UdpLocalAddress(sock, &bound)) bound = local;
  const uint16_t bound_port = os::AddressPort(bound);

  LibraryBinding b;
  if (!LoadLibrary(o.library, &b)) {
    os::UdpClose(&sock);
    return 1;
  }
  r.b = &b;
  os::InstallStopHandler();
  const std::string description = "sonvexa receive " + os::AddressText(local);
  int32_t h = Binding_OpenAudioOutput(&b, stream.c_str(), description.substr(0, 80).c_str(), r.rate,
                                      r.channels, 500, 0);
  if (h < 0) {
    std::string text = Binding_ErrorCodeToString(&b, h);
    Binding_Release(&b);
    os::UdpClose(&sock);
    return Fail("cannot open stream \"" + Printable(stream) + "\" for writing: " + text + " (" +
                std::to_string(h) + ")");
  }
  bool ipv6 = false;
  const std::string shown_host = os::AddressHost(os::IsMulticast(local) ? local : bound, &ipv6);
  printf("Receiving RTP %s/%g/%d (payload type %d) on %s%s%s:%u into stream \"%s\"; Ctrl+C ends "
         "it.\n",
         EncodingName(r.encoding), r.rate, r.channels, payload_type, ipv6 ? "[" : "",
         shown_host.c_str(), ipv6 ? "]" : "", bound_port, Printable(stream).c_str());
  fflush(stdout);
  if (!o.port_file.empty()) {
    // Written whole under another name first, so that a test never reads half of it.
    const std::string part = o.port_file + ".part";
    FILE* f = fopen(part.c_str(), "wb");
    if (f) {
      fprintf(f, "%u\n", bound_port);
      fclose(f);
      rename(part.c_str(), o.port_file.c_str());
    }
  }

  JitterBuffer j;
  JitterInit(&j, r.channels, r.rate, o.latency_ms);
  if (o.seconds > 0) r.target = std::llround(o.seconds * r.rate);
  const bool progress = os::IsTerminal(stderr);
  std::vector<uint8_t> datagram(kMaxDatagram);
  Pending pending;
  const int32_t bytes_per_point = r.channels * BytesPerSample(r.encoding);
  int64_t last_packet = -1, shown = -1;
  bool failed = false;
  while (!os::StopRequested() && !failed &&
         (r.target < 0 || r.written + pending.points < r.target)) {
    os::SocketAddress from;
    bool truncated = false;
    const int32_t wait = j.held.empty() && pending.points == 0 ? 20 : 1;
    int32_t n = os::UdpReceive(sock, datagram.data(), datagram.size(), wait, &from, &truncated,
                               &error);
    const int64_t now = NowMs();
    if (n == -2) {
      failed = true;
      break;
    }
    if (n >= 0) {
      RtpPacket p;
      if (truncated || ParseRtp(datagram.data(), static_cast<size_t>(n), &p) != RtpParse::kOk ||
          p.header.payload_type != payload_type || p.payload_size == 0 ||
          p.payload_size % static_cast<size_t>(bytes_per_point) != 0 ||
          p.payload_size / bytes_per_point > static_cast<size_t>(kMaxPointsPerPacket)) {
        ++r.invalid;
      } else {
        if (p.bad_extension) ++r.bad_records;
        const int32_t points = static_cast<int32_t>(p.payload_size / bytes_per_point);
        std::vector<float> samples(static_cast<size_t>(points) * r.channels);
        DecodeSamples(p.payload, points, r.channels, r.encoding, 1.0f, samples.data());
        JitterPush(&j, p.header, p.record, p.records, p.block_ends, std::move(samples), points,
                   now);
        last_packet = now;
      }
    }
    JitterEntry piece;
    int64_t first = 0;
    while (!failed && JitterPop(&j, now, false, &piece, &first)) {
      if (!TakePiece(&r, &pending, piece, first, now)) failed = true;
    }
    // A block waits for the next record at most as long as a packet waits for its turn.
    if (!failed && pending.points > 0 &&
        (now - pending.since_ms >= o.latency_ms || pending.points >= kMaxBlock)) {
      if (!Flush(&r, &pending)) failed = true;
    }
    if (o.idle > 0 && last_packet >= 0 && now - last_packet > o.idle * 1000) break;
    if (progress && now / 250 != shown) {
      shown = now / 250;
      fprintf(stderr, "\r");
      PrintStats(stderr, j, r, "   ");
    }
  }
  // What is still held goes in, gaps filled, so that the stream is as long as what was sent.
  JitterEntry piece;
  int64_t first = 0;
  while (!failed && (r.target < 0 || r.written < r.target) &&
         JitterPop(&j, NowMs(), true, &piece, &first)) {
    if (!TakePiece(&r, &pending, piece, first, NowMs())) failed = true;
  }
  if (!failed && !Flush(&r, &pending)) failed = true;
  if (progress) fprintf(stderr, "\n");
  Binding_CloseAudioOutput(&b);
  Binding_Release(&b);
  os::UdpClose(&sock);
  printf("Received ");
  PrintStats(stdout, j, r, "");
  printf("; %lld points of silence for lost packets, %lld chunk records (%lld malformed); "
         "wrote %lld points (%.3f s).\n",
         static_cast<long long>(j.stats.concealed), static_cast<long long>(r.records),
         static_cast<long long>(r.bad_records), static_cast<long long>(r.written),
         r.written / r.rate);
  fflush(stdout);
  if (failed) return Fail(r.error.empty() ? error : r.error);
  return 0;
}

}  // namespace svx::tools
