// RTP packets of linear audio (L24, L16, or 32-bit float samples), with the stream's chunk
// records in an RTP header extension. Portable; the byte layout is described in
// docs/streams-across-machines.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sonvexa.h"

namespace svx::tools {

enum class RtpEncoding { kL24, kL16, kF32 };

constexpr size_t kRtpHeaderSize = 12;
// "defined by profile" value of the header extension that carries chunk records ("SX").
constexpr uint16_t kChunkExtensionId = 0x5358;
// The extension's body: a flags word, then the records. One record: the RTP time stamp of the
// point it describes, then the 256-byte record.
constexpr size_t kChunkFlagsSize = 4;
constexpr uint32_t kFlagBlockEnds = 1;  // the last packet of what the writer had written
constexpr size_t kChunkRecordSize = 4 + sizeof(SVX_ChunkInfo);
constexpr int32_t kMaxChunkRecords = 4;
// The largest datagram built or accepted (one Ethernet frame's payload minus IP and UDP headers
// for what is sent; anything up to this is read).
constexpr size_t kMaxDatagram = 65536;

int32_t BytesPerSample(RtpEncoding e);
// The SDP encoding name: "L24", "L16", or the float payload's own name.
const char* EncodingName(RtpEncoding e);

struct RtpHeader {
  uint8_t payload_type = 96;
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

struct ChunkRecord {
  uint32_t timestamp = 0;
  SVX_ChunkInfo info;
};

enum class RtpParse {
  kOk,
  kTooShort,       // shorter than its header, CSRC list, extension or padding says
  kNotRtp,         // not version 2
  kBadPadding,     // padding count of 0 or larger than the packet
};

struct RtpPacket {
  RtpHeader header;
  const uint8_t* payload = nullptr;  // into the datagram
  size_t payload_size = 0;
  int32_t records = 0;  // chunk records found in a well-formed extension
  ChunkRecord record[kMaxChunkRecords];
  bool bad_extension = false;  // an extension of ours that was malformed; its records are ignored
  bool block_ends = false;     // kFlagBlockEnds
};

// Reads a datagram; on kOk, `out` describes it (payload points into `data`).
RtpParse ParseRtp(const uint8_t* data, size_t size, RtpPacket* out);

// Writes header, the extension (when there are records or flags) and `points` points of
// `channels` samples; `scale` multiplies each sample before it is quantised (1 / full scale; not
// for kF32). Returns the size, or 0 when it does not fit in `capacity`.
size_t BuildRtp(const RtpHeader& h, uint32_t flags, const ChunkRecord* records, int32_t record_count,
                const float* samples, int32_t points, int32_t channels, RtpEncoding e,
                float scale, uint8_t* out, size_t capacity);

// Payload -> floats: points * channels samples; `scale` multiplies each (full scale; not for
// kF32). The caller has checked payload_size == points * channels * BytesPerSample.
void DecodeSamples(const uint8_t* payload, int32_t points, int32_t channels, RtpEncoding e,
                   float scale, float* out);

// What a reader of a stream gets `offset` points after the record's first point: the counter and
// the times moved on, as the library moves them.
void ShiftChunkInfo(SVX_ChunkInfo* ci, int64_t offset);

}  // namespace svx::tools
