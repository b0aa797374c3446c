/*
 * Turns audio samples and chunk records into RTP datagrams and back. BuildRtp lays out the fixed
 * header, an optional extension with flags and records, then the samples; ParseRtp walks the same
 * layout, checking each length before it moves on. The parser leaves the payload as a pointer into
 * the caller's datagram, so that buffer must outlive its use, and DecodeSamples turns it into
 * floats separately. Header fields and samples travel in big-endian order, but the chunk info is
 * copied as raw memory.
 */
#include "rtp_packet.h"

#include <cmath>
#include <cstring>

#include "chunk_info.h"

namespace svx::tools {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Rounds to the nearest step and keeps to the codes the width has (full scale itself is one step
// short of the largest positive code).
int32_t Quantise(float v, float scale, int32_t steps) {
  // At 16 bits steps is 32768: a scaled 1.0 gives 32768 and is held to 32767, while -1.0 gives
  // -32768, which fits. Clamping before lrint keeps huge values and infinities out of the integer
  // conversion.
  double x = static_cast<double>(v) * scale * steps;
  if (!(x == x)) return 0;  // NaN
  if (x >= steps - 1) return steps - 1;
  if (x <= -steps) return -steps;
  return static_cast<int32_t>(std::lrint(x));
}

}  // namespace

int32_t BytesPerSample(RtpEncoding e) {
  return e == RtpEncoding::kL24 ? 3 : e == RtpEncoding::kL16 ? 2 : 4;
}

const char* EncodingName(RtpEncoding e) {
  return e == RtpEncoding::kL24 ? "L24" : e == RtpEncoding::kL16 ? "L16" : "X-SVX-F32";
}

// The record count and both flags are reset first because a caller may reuse the packet. After a
// result other than kOk the header and payload may be stale or half filled.
RtpParse ParseRtp(const uint8_t* data, size_t size, RtpPacket* out) {
  out->records = 0;
  out->bad_extension = false;
  out->block_ends = false;
  if (size < kRtpHeaderSize) return RtpParse::kTooShort;
  if ((data[0] >> 6) != 2) return RtpParse::kNotRtp;
  const bool padding = (data[0] & 0x20) != 0;
  const bool extension = (data[0] & 0x10) != 0;
  const size_t csrc = data[0] & 0x0F;
  out->header.marker = (data[1] & 0x80) != 0;
  out->header.payload_type = data[1] & 0x7F;
  out->header.sequence = Get16(data + 2);
  out->header.timestamp = Get32(data + 4);
  out->header.ssrc = Get32(data + 8);
  // Each CSRC entry takes 4 bytes and is skipped: with two of them the next part starts at 12 + 8
  // = 20.
  size_t at = kRtpHeaderSize + 4 * csrc;
  size_t end = size;
  if (at > end) return RtpParse::kTooShort;
  if (padding) {
    // The last byte counts the padding, itself included, so 0 is impossible; the next test keeps
    // the end from moving before the start of the data.
    const size_t pad = data[size - 1];
    if (pad == 0) return RtpParse::kBadPadding;
    if (pad > end - at) return RtpParse::kBadPadding;
    end -= pad;
  }
  if (extension) {
    if (end - at < 4) return RtpParse::kTooShort;
    const uint16_t id = Get16(data + at);
    // The length field counts 32-bit words and leaves out the extension's own 4-byte head.
    const size_t length = static_cast<size_t>(Get16(data + at + 2)) * 4;
    if (length > end - at - 4) return RtpParse::kTooShort;
    const uint8_t* body = data + at + 4;
    if (id == kChunkExtensionId) {
      // The guard keeps the unsigned subtraction from wrapping when the body is shorter than the
      // flags word.
      const size_t count = length >= kChunkFlagsSize ? (length - kChunkFlagsSize) / kChunkRecordSize : 0;
      if (length < kChunkFlagsSize || (length - kChunkFlagsSize) % kChunkRecordSize != 0 ||
          count > static_cast<size_t>(kMaxChunkRecords)) {
        out->bad_extension = true;
      } else {
        out->block_ends = (Get32(body) & kFlagBlockEnds) != 0;
        for (size_t k = 0; k < count; ++k) {
          const uint8_t* r = body + kChunkFlagsSize + k * kChunkRecordSize;
          // The index is the number accepted so far, not k, so a refused record leaves no gap.
          ChunkRecord& c = out->record[out->records];
          c.timestamp = Get32(r);
          memcpy(&c.info, r + 4, sizeof(SVX_ChunkInfo));
          // A record of another size is not one this program can hand on.
          if (c.info.iStructSize != static_cast<int32_t>(sizeof(SVX_ChunkInfo))) {
            out->bad_extension = true;
            continue;
          }
          ++out->records;
        }
      }
    }
    // Done for unknown extension IDs and malformed bodies too, so the audio after them is still
    // found.
    at += 4 + length;
  }
  out->payload = data + at;
  out->payload_size = end - at;
  return RtpParse::kOk;
}

size_t BuildRtp(const RtpHeader& h, uint32_t flags, const ChunkRecord* records, int32_t record_count,
                const float* samples, int32_t points, int32_t channels, RtpEncoding e,
                float scale, uint8_t* out, size_t capacity) {
  if (record_count < 0 || record_count > kMaxChunkRecords || points < 0 || channels < 1)
    return 0;
  const size_t ext =
      record_count > 0 || flags != 0 ? 4 + kChunkFlagsSize + kChunkRecordSize * record_count : 0;
  const size_t payload = static_cast<size_t>(points) * channels * BytesPerSample(e);
  const size_t total = kRtpHeaderSize + ext + payload;
  // Nothing has been written up to here, so a packet that is too large leaves the buffer
  // untouched. One 260-byte record with 48 stereo points in L24 needs 12 + 268 + 288 = 568 bytes.
  if (total > capacity) return 0;
  out[0] = static_cast<uint8_t>(0x80 | (ext ? 0x10 : 0));
  out[1] = static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payload_type & 0x7F));
  Put16(out + 2, h.sequence);
  Put32(out + 4, h.timestamp);
  Put32(out + 8, h.ssrc);
  uint8_t* p = out + kRtpHeaderSize;
  if (ext) {
    Put16(p, kChunkExtensionId);
    // For one record ext is 268, so the field holds 264 / 4 = 66 words.
    Put16(p + 2, static_cast<uint16_t>((ext - 4) / 4));
    Put32(p + 4, flags);
    p += 4 + kChunkFlagsSize;
    for (int32_t k = 0; k < record_count; ++k) {
      Put32(p, records[k].timestamp);
      memcpy(p + 4, &records[k].info, sizeof(SVX_ChunkInfo));
      p += kChunkRecordSize;
    }
  }
  const size_t n = static_cast<size_t>(points) * channels;
  for (size_t i = 0; i < n; ++i) {
    if (e == RtpEncoding::kL24) {
      // The cast keeps the two's complement bits, and the low three bytes are sent: -1 becomes FF
      // FF FF.
      uint32_t v = static_cast<uint32_t>(Quantise(samples[i], scale, 1 << 23));
      p[0] = static_cast<uint8_t>(v >> 16);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
      p += 3;
    } else if (e == RtpEncoding::kL16) {
      Put16(p, static_cast<uint16_t>(Quantise(samples[i], scale, 1 << 15)));
      p += 2;
    } else {
      // The bits are sent unscaled and unrounded, so even a NaN arrives unchanged.
      uint32_t bits;
      memcpy(&bits, &samples[i], 4);
      Put32(p, bits);
      p += 4;
    }
  }
  return total;
}

void DecodeSamples(const uint8_t* payload, int32_t points, int32_t channels, RtpEncoding e,
                   float scale, float* out) {
  const size_t n = static_cast<size_t>(points) * channels;
  const uint8_t* p = payload;
  for (size_t i = 0; i < n; ++i) {
    if (e == RtpEncoding::kL24) {
      // The 24 bits are placed at the top of the word so that the shift back by 8 spreads the
      // sign: FF FF FF gives -1, not 16777215.
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                       static_cast<uint32_t>(p[1]) << 16 |
                                       static_cast<uint32_t>(p[2]) << 8) >> 8;
      out[i] = static_cast<float>(v / 8388608.0 * scale);
      p += 3;
    } else if (e == RtpEncoding::kL16) {
      out[i] = static_cast<float>(static_cast<int16_t>(Get16(p)) / 32768.0 * scale);
      p += 2;
    } else {
      uint32_t bits = Get32(p);
      memcpy(&out[i], &bits, 4);
      p += 4;
    }
  }
}

void ShiftChunkInfo(SVX_ChunkInfo* ci, int64_t offset) {
  if (offset == 0) return;
  // Added as unsigned, where overflow wraps instead of being undefined; a negative offset moves
  // the counter back.
  ci->nTotalPoints = static_cast<int64_t>(static_cast<uint64_t>(ci->nTotalPoints) +
                                          static_cast<uint64_t>(offset));
  if (ci->dSampleRate > 0) {
    // 480 points at 48000 per second move both times on by 0.01 s. Without a positive rate only
    // the counter moves.
    double dt = static_cast<double>(offset) / ci->dSampleRate;
    ci->dRelativeTime += dt;
    SetUnixTime(ci, GetUnixTime(ci) + dt);
  }
}

}  // namespace svx::tools
