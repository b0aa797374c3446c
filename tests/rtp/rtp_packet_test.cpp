// RTP packets as the sender builds them and the receiver reads them: the samples of each
// encoding, the chunk records of the header extension, and packets that are broken or hostile.
#include "rtp_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "chunk_info.h"
#include "jitter_buffer.h"

namespace svx::tools {
namespace {

// The buffer starts at the largest size a datagram may have and is cut to the length BuildRtp
// returns, so size() is the packet's true length. The number of samples must be a multiple of
// channels, as the division drops a remainder.
std::vector<uint8_t> Build(const RtpHeader& h, const std::vector<ChunkRecord>& records,
                           const std::vector<float>& samples, int32_t channels, RtpEncoding e) {
  std::vector<uint8_t> out(kMaxDatagram);
  size_t n = BuildRtp(h, 0, records.data(), static_cast<int32_t>(records.size()), samples.data(),
                      static_cast<int32_t>(samples.size() / channels), channels, e, 1.0f,
                      out.data(), out.size());
  out.resize(n);
  return out;
}

TEST(RtpPacket, HeaderAndSamplesInNetworkByteOrder) {
  RtpHeader h;
  h.payload_type = 97;
  h.marker = true;
  h.sequence = 0xABCD;
  h.timestamp = 0x01020304;
  h.ssrc = 0xDEADBEEF;
  // Full scale and beyond are cut to the largest code; -1.0 is the smallest.
  const std::vector<float> samples = {0.5f, -1.0f, 1.0f, -0.25f};
  // The codes are the sample times 2^23 or 2^15, high byte first: 0.5 is 0x400000 in L24 and
  // 0x4000 in L16. Floats go out as their IEEE bits, also high byte first.
  struct Case {
    RtpEncoding e;
    std::vector<uint8_t> payload;
  } cases[] = {
      {RtpEncoding::kL24, {0x40, 0x00, 0x00, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xE0, 0x00, 0x00}},
      {RtpEncoding::kL16, {0x40, 0x00, 0x80, 0x00, 0x7F, 0xFF, 0xE0, 0x00}},
      {RtpEncoding::kF32,
       {0x3F, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0xBE, 0x80, 0x00,
        0x00}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = Build(h, {}, samples, 2, c.e);
    ASSERT_EQ(p.size(), kRtpHeaderSize + c.payload.size());
    // 0x80 is version 2 with no padding, extension or CSRCs. In the second byte the top bit is the
    // marker and the other seven are the payload type.
    const std::vector<uint8_t> head = {0x80, 0x80 | 97, 0xAB, 0xCD, 1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 12), head);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.end()), c.payload) << EncodingName(c.e);
    RtpPacket r;
    ASSERT_EQ(ParseRtp(p.data(), p.size(), &r), RtpParse::kOk);
    EXPECT_EQ(r.header.sequence, 0xABCD);
    EXPECT_EQ(r.header.timestamp, 0x01020304u);
    EXPECT_EQ(r.header.ssrc, 0xDEADBEEFu);
    EXPECT_TRUE(r.header.marker);
    EXPECT_EQ(r.header.payload_type, 97);
    EXPECT_EQ(r.records, 0);
    std::vector<float> back(4);
    DecodeSamples(r.payload, 2, 2, c.e, 1.0f, back.data());
    // A sample of 1.0 went out as the largest code, so it comes back one step below 1:
    // 8388607/8388608 in L24 and 32767/32768 in L16. Floats have no such limit.
    const float top = c.e == RtpEncoding::kL24 ? 1.0f - 1.0f / 8388608 : c.e == RtpEncoding::kL16 ? 1.0f - 1.0f / 32768 : 1.0f;
    EXPECT_EQ(back, (std::vector<float>{0.5f, -1.0f, top, -0.25f})) << EncodingName(c.e);
  }
}

TEST(RtpPacket, QuantisesToTheNearestCodeAndFloatsPassBitForBit) {
  // The fixed seed gives the same samples on each run, so a failing index can be looked at again.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> s(480);
  for (float& v : s) v = d(rng);
  // Three values that comparisons and rounding treat specially: one with no integer code, a zero
  // with a sign, and one far smaller than half a step.
  s[0] = std::nanf("");
  s[1] = -0.0f;
  s[2] = 1e-30f;
  for (RtpEncoding e : {RtpEncoding::kL24, RtpEncoding::kL16, RtpEncoding::kF32}) {
    std::vector<uint8_t> p = Build(RtpHeader(), {}, s, 4, e);
    RtpPacket r;
    ASSERT_EQ(ParseRtp(p.data(), p.size(), &r), RtpParse::kOk);
    std::vector<float> back(s.size());
    DecodeSamples(r.payload, 120, 4, e, 1.0f, back.data());
    const double step = e == RtpEncoding::kL24 ? 1.0 / 8388608 : 1.0 / 32768;
    for (size_t i = 0; i < s.size(); ++i) {
      if (e == RtpEncoding::kF32) {
        // The bits are compared because == would fail for NaN, which equals nothing, and would not
        // notice -0.0 turning into 0.0.
        EXPECT_EQ(memcmp(&back[i], &s[i], 4), 0) << i;
      } else if (i == 0) {
        EXPECT_EQ(back[i], 0.0f);  // NaN has no code: silence
      } else {
        // The nearest code is at most half a step away, for L16 1/65536. The check after this one
        // makes sure that the result is itself a whole number of steps and not merely close to the
        // input.
        EXPECT_LE(std::fabs(back[i] - s[i]), step / 2 + 1e-12) << i;
        EXPECT_EQ(std::remainder(back[i], step), 0.0) << i;
      }
    }
  }
}

// A record for point `total`, its two times agreeing with the counter: 24 points later both are
// 0.0005 s later. The reserved bytes hold a pattern in which no value repeats, so a byte lost or
// moved on the way shows up in memcmp.
SVX_ChunkInfo SomeRecord(int64_t total) {
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  ci.iValidity = 0x7;
  ci.nTotalPoints = total;
  ci.dSampleRate = 48000;
  ci.dRadioFrequency = 77.5e3;
  ci.dLatitude = 50.1;
  ci.dRelativeTime = total / 48000.0;
  SetUnixTime(&ci, 1.7e9 + total / 48000.0);
  for (int i = 0; i < 128; ++i) ci.reserved1[i] = static_cast<uint8_t>(i * 3);
  return ci;
}

TEST(RtpPacket, ChunkRecordsTravelInTheHeaderExtension) {
  RtpHeader h;
  h.timestamp = 1000;
  std::vector<ChunkRecord> records(2);
  records[0].timestamp = 1000;
  records[0].info = SomeRecord(0);
  // 1024 is point 24 of the packet, within its 48, and the record's own counter says 24 as well.
  records[1].timestamp = 1024;
  records[1].info = SomeRecord(24);
  std::vector<uint8_t> p = Build(h, records, std::vector<float>(96, 0.25f), 2, RtpEncoding::kL24);
  // The RTP header, 4 bytes of extension header, 4 of flags, the two records, then 48 points of
  // two channels at 3 bytes each.
  ASSERT_EQ(p.size(), kRtpHeaderSize + 4 + 4 + 2 * kChunkRecordSize + 48 * 2 * 3);
  EXPECT_EQ(p[0], 0x90);  // version 2 with an extension
  EXPECT_EQ(p[12], 0x53);
  EXPECT_EQ(p[13], 0x58);
  // The length field counts 32-bit words and leaves out the extension header's own 4 bytes. The
  // flags and records together must therefore stay a multiple of 4 bytes.
  EXPECT_EQ(p[14] << 8 | p[15], static_cast<int>((4 + 2 * kChunkRecordSize) / 4));
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 16, p.begin() + 24),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x03, 0xE8}));  // no flags; time stamp 1000
  RtpPacket r;
  ASSERT_EQ(ParseRtp(p.data(), p.size(), &r), RtpParse::kOk);
  ASSERT_EQ(r.records, 2);
  EXPECT_FALSE(r.bad_extension);
  EXPECT_FALSE(r.block_ends);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r.record[k].timestamp, records[k].timestamp);
    // The whole structure has to survive, reserved bytes included, not only the fields that have a
    // meaning here.
    EXPECT_EQ(memcmp(&r.record[k].info, &records[k].info, sizeof(SVX_ChunkInfo)), 0);
  }
  EXPECT_EQ(r.payload_size, 48u * 2 * 3);
  // The payload is a pointer into the datagram, not a copy, so the bytes handed to ParseRtp must
  // outlive the RtpPacket.
  EXPECT_EQ(r.payload, p.data() + p.size() - r.payload_size);
}

// Packets as a network delivers them from anyone: each is read without reading past its end,
// and what can be told apart is.
TEST(RtpPacket, BrokenAndHostilePackets) {
  RtpHeader h;
  std::vector<ChunkRecord> one(1);
  one[0].timestamp = 0;
  one[0].info = SomeRecord(0);
  const std::vector<uint8_t> good = Build(h, one, std::vector<float>(8, 0.1f), 2, RtpEncoding::kL16);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    RtpParse result;
    size_t payload;  // on kOk
    int32_t records;
    bool bad_extension;
  };
  // Takes the bytes by value, so the packet it starts from stays as it was for the other cases.
  auto with = [&](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  std::vector<uint8_t> padded = Build(h, {}, std::vector<float>(4, 0.1f), 2, RtpEncoding::kL16);
  // Sets the padding bit. The last byte gives the number of padding bytes and counts itself: of
  // the 11 bytes after the header, 3 go and 8 of payload remain.
  padded[0] |= 0x20;
  padded.insert(padded.end(), {0, 0, 3});
  std::vector<uint8_t> big_pad = padded;
  // 200 bytes of padding are claimed where only 11 bytes follow the header.
  big_pad.back() = 200;
  std::vector<uint8_t> zero_pad = padded;
  // As the count includes its own byte, 0 cannot be right once the padding bit is set.
  zero_pad.back() = 0;
  std::vector<uint8_t> csrc = Build(h, {}, std::vector<float>(4, 0.1f), 2, RtpEncoding::kL16);
  // They would take 60 bytes, and only 8 follow the header.
  csrc[0] |= 0x0F;  // fifteen CSRCs claimed, none there
  // A 12-byte header, an extension of one word under profile 0xBEDE, and two bytes of payload. The
  // extension is stepped over by its length without being understood.
  std::vector<uint8_t> foreign_ext = {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 9, 9};
  std::vector<uint8_t> short_ext = foreign_ext;
  // 200 words are 800 bytes, in a packet of 22.
  short_ext[15] = 200;  // longer than the packet
  std::vector<uint8_t> flags_only = foreign_ext;
  flags_only[12] = 0x53;
  flags_only[13] = 0x58;
  // The flags word is now 1, 2, 3, 1. Only its lowest bit means that the block ends; the other
  // bits set here must not make the extension bad.
  flags_only[19] = 1;  // block ends, no records
  std::vector<uint8_t> odd_ours = {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x53, 0x58, 0, 2,
                                   0, 0, 0, 1, 5, 6, 7, 8, 9, 9};  // flags and half a record
  // A length of 0 leaves no room even for the flags word.
  std::vector<uint8_t> empty_ours = {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x53, 0x58, 0, 0, 9, 9};
  std::vector<uint8_t> wrong_size = good;
  // This is the first byte of the record's info, behind the RTP header, the extension header, the
  // flags and the record's time stamp. Any size but 256 makes the record unusable.
  wrong_size[12 + 4 + 4 + 4] = 0x10;  // iStructSize 16 instead of 256
  // Two degrees of damage are told apart. If the payload cannot be located, the packet is refused.
  // If only our own extension is wrong, its records are dropped and bad_extension is set, but the
  // audio is still delivered.
  const Case cases[] = {
      {"empty", {}, RtpParse::kTooShort, 0, 0, false},
      {"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), RtpParse::kTooShort, 0, 0, false},
      {"version 1", with(good, 0, 0x50), RtpParse::kNotRtp, 0, 0, false},
      {"version 0 (STUN, text)", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, RtpParse::kNotRtp, 0, 0, false},
      {"extension cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), RtpParse::kTooShort, 0, 0, false},
      {"extension header only", std::vector<uint8_t>(good.begin(), good.begin() + 14), RtpParse::kTooShort, 0, 0, false},
      {"extension longer than the packet", short_ext, RtpParse::kTooShort, 0, 0, false},
      {"CSRCs beyond the end", csrc, RtpParse::kTooShort, 0, 0, false},
      {"padding", padded, RtpParse::kOk, 8, 0, false},
      {"padding beyond the payload", big_pad, RtpParse::kBadPadding, 0, 0, false},
      {"padding of 0", zero_pad, RtpParse::kBadPadding, 0, 0, false},
      {"another profile's extension", foreign_ext, RtpParse::kOk, 2, 0, false},
      {"our extension, not whole records", odd_ours, RtpParse::kOk, 2, 0, true},
      {"our extension without its flags", empty_ours, RtpParse::kOk, 2, 0, true},
      {"a record of another size", wrong_size, RtpParse::kOk, 16, 0, true},
      {"good", good, RtpParse::kOk, 16, 1, false},
  };
  // Checked apart from the table, whose cases have no field for block_ends.
  RtpPacket f;
  ASSERT_EQ(ParseRtp(flags_only.data(), flags_only.size(), &f), RtpParse::kOk);
  EXPECT_TRUE(f.block_ends);
  EXPECT_EQ(f.records, 0);
  EXPECT_FALSE(f.bad_extension);
  for (const Case& c : cases) {
    // A copy of exactly the packet's length, so that AddressSanitizer sees any read past it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
    if (!c.bytes.empty()) memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    RtpPacket r;
    EXPECT_EQ(ParseRtp(exact.get(), c.bytes.size(), &r), c.result) << c.what;
    // After any other result the fields of the packet are not looked at.
    if (c.result != RtpParse::kOk) continue;
    EXPECT_EQ(r.payload_size, c.payload) << c.what;
    EXPECT_EQ(r.records, c.records) << c.what;
    EXPECT_EQ(r.bad_extension, c.bad_extension) << c.what;
    EXPECT_LE(r.payload + r.payload_size, exact.get() + c.bytes.size()) << c.what;
  }
}

// Random bytes and mutated good packets, through everything the receiver does with a packet;
// under AddressSanitizer any read or write outside a buffer stops the test.
TEST(RtpPacket, RandomDatagramsThroughTheReceiversPath) {
  std::mt19937 rng(2024);
  std::vector<ChunkRecord> one(1);
  one[0].info = SomeRecord(0);
  const std::vector<uint8_t> good = Build(RtpHeader(), one, std::vector<float>(96, 0.3f), 2, RtpEncoding::kL24);
  // One buffer lives through all the rounds, so odd sequence numbers, time stamps and senders act
  // on the state that earlier packets left behind.
  JitterBuffer j;
  JitterInit(&j, 2, 48000, 5);
  int64_t now = 0, out_points = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> d;
    // Odd rounds take pure noise of 0 to 1599 bytes. Even rounds damage a good packet, which keeps
    // enough structure to get deeper into the parser.
    if (i % 2) {
      d.resize(rng() % 1600);
      for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
      // Forces version 2 and leaves the low six bits random, so padding, extension and CSRC count
      // still vary. Otherwise about three in four would be refused at the version check.
      if (!d.empty()) d[0] = static_cast<uint8_t>(0x80 | (d[0] & 0x3F));  // mostly "RTP"
    } else {
      d = good;
      for (int k = 0; k < 4; ++k) d[rng() % d.size()] = static_cast<uint8_t>(rng());
      // Cuts the packet to any length from nothing to whole, after the bytes were changed, so a
      // length field may disagree with what is there.
      d.resize(rng() % (d.size() + 1));
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() + 1]);
    if (!d.empty()) memcpy(exact.get(), d.data(), d.size());
    RtpPacket p;
    if (ParseRtp(exact.get(), d.size(), &p) != RtpParse::kOk) continue;
    ASSERT_LE(p.payload + p.payload_size, exact.get() + d.size());
    ASSERT_LE(p.records, kMaxChunkRecords);
    // A point is two channels of 3 bytes. A payload that is not whole points cannot be decoded and
    // goes no further.
    if (p.payload_size == 0 || p.payload_size % 6 != 0) continue;
    int32_t points = static_cast<int32_t>(p.payload_size / 6);
    std::vector<float> s(static_cast<size_t>(points) * 2);
    DecodeSamples(p.payload, points, 2, RtpEncoding::kL24, 1.0f, s.data());
    JitterPush(&j, p.header, p.record, p.records, p.block_ends, std::move(s), points, now);
    now += 1;
    JitterEntry e;
    int64_t first = 0;
    while (JitterPop(&j, now, false, &e, &first)) {
      // A piece is either silence, with no samples at all, or has exactly two samples for each
      // point.
      ASSERT_TRUE(e.samples.empty() || e.samples.size() == static_cast<size_t>(e.points) * 2);
      ASSERT_GT(e.points, 0);
      for (int32_t off : e.record_offsets) ASSERT_TRUE(off >= 0 && off < e.points);
      out_points += e.points;
    }
    // Two seconds and an allowance, 112384 points in all: wild time stamps must not let the buffer
    // grow without bound.
    ASSERT_LE(JitterDepth(j), 2 * 48000 + 16384);
  }
  // Guards against a test that passes because no packet ever got through.
  EXPECT_GT(out_points, 0);
}

TEST(RtpPacket, AShiftedRecordIsWhatAReaderGetsLaterInTheBlock) {
  SVX_ChunkInfo ci = SomeRecord(1000);
  SVX_ChunkInfo later = ci;
  // 480 points at 48000 Hz are 0.01 s, so the counter moves to 1480 and both times by that much,
  // while the reserved bytes stay as they are.
  ShiftChunkInfo(&later, 480);
  EXPECT_EQ(later.nTotalPoints, 1480);
  EXPECT_DOUBLE_EQ(later.dRelativeTime, 1000 / 48000.0 + 0.01);
  // Near 1.7e9 seconds neighbouring doubles lie about 2.4e-7 apart, so the difference cannot be
  // exact.
  EXPECT_NEAR(GetUnixTime(&later) - GetUnixTime(&ci), 0.01, 1e-6);
  EXPECT_EQ(memcmp(later.reserved1, ci.reserved1, sizeof(ci.reserved1)), 0);
  SVX_ChunkInfo no_rate = ci;
  // With no rate, points cannot be turned into seconds. The relative time must stay put and not
  // become infinite or NaN.
  no_rate.dSampleRate = 0;
  SVX_ChunkInfo moved = no_rate;
  ShiftChunkInfo(&moved, 480);
  EXPECT_EQ(moved.dRelativeTime, no_rate.dRelativeTime);
}

}  // namespace
}  // namespace svx::tools
