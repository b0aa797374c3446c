/*
 * Writes and reads WAV files of 16-bit and 24-bit PCM and 32-bit float, and the same samples
 * without a header over standard output and input. A writer goes from WavCreate, which puts down a
 * header for zero frames, through WavWrite, which appends samples and counts frames, to WavFinish,
 * which rewrites the header with the final count; WavUpdateHeader does so in between. A reader is
 * set up by WavOpen, which leaves the file at the first sample, or by WavOpenStdin, and WavRead
 * then counts down the frames left. The `raw` flag marks the headerless streams, which are not
 * closed here.
 */
#include "wav_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace svx::tools {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The tail that every extensible sub-format GUID of the classic tags shares.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The size fields of RIFF are 32 bits wide; WavWrite keeps the whole file within this.
constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;

// Stores the low 16 bits, low byte first whatever the machine's own order, and drops the rest,
// which lets Put32 pass its value unmasked.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

// Reads errno, so it has to run before any cleanup call that could change it.
std::string SystemError(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + strerror(errno);
}

// Float files carry an 18-byte format record and a 'fact' chunk, as the format asks of every
// non-PCM encoding; PCM files the classic 16-byte one. A 'bext' chunk, when there is one, comes
// first, where Broadcast Wave readers look for it.
constexpr size_t kBextSize = 602;

// 44 is 12 bytes of RIFF/WAVE, 24 of 'fmt ' and 8 of the 'data' head; float adds 2 to 'fmt ' and
// 12 for 'fact'. The largest result, 58 + 610 = 668, must stay within the 700-byte buffers of the
// callers. BuildHeader has to lay out exactly this many bytes.
size_t HeaderSize(WavEncoding e, bool bext) {
  return (e == WavEncoding::kFloat32 ? 58 : 44) + (bext ? 8 + kBextSize : 0);
}

// A text that fills its field has no terminating zero, and a longer one is cut; a shorter one is
// padded with zeros.
void PutText(uint8_t* p, const std::string& text, size_t size) {
  memset(p, 0, size);
  memcpy(p, text.data(), text.size() < size ? text.size() : size);
}

void BuildHeader(const WavWriter& w, uint64_t frames, uint8_t* h) {
  const WavFormat& f = w.format;
  const bool pcm = f.encoding != WavEncoding::kFloat32;
  const uint32_t block = static_cast<uint32_t>(f.channels * WavBytesPerSample(f.encoding));
  const uint32_t data = static_cast<uint32_t>(frames * block);
  const uint32_t fmt_size = pcm ? 16 : 18;
  uint8_t* p = h;
  memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 100 frames of 24-bit stereo are 600 data
  // bytes, so a plain header gives 44 - 8 + 600 = 636.
  Put32(p + 4, static_cast<uint32_t>(HeaderSize(f.encoding, w.has_bext) - 8 + data));
  memcpy(p + 8, "WAVE", 4);
  p += 12;
  if (w.has_bext) {
    const WavBext& b = w.bext;
    memcpy(p, "bext", 4);
    Put32(p + 4, kBextSize);
    uint8_t* q = p + 8;
    memset(q, 0, kBextSize);
    PutText(q, b.description, 256);
    PutText(q + 256, b.originator, 32);
    PutText(q + 288, b.originator_reference, 32);
    PutText(q + 320, b.date, 10);
    PutText(q + 330, b.time, 8);
    // The 64-bit sample count is stored as two 32-bit halves, the low one first.
    Put32(q + 338, static_cast<uint32_t>(b.time_reference));
    Put32(q + 342, static_cast<uint32_t>(b.time_reference >> 32));
    Put16(q + 346, 1);  // version 1: UMID and loudness unused (zero)
    p += 8 + kBextSize;
  }
  memcpy(p, "fmt ", 4);
  Put32(p + 4, fmt_size);
  Put16(p + 8, pcm ? kTagPcm : kTagFloat);
  Put16(p + 10, static_cast<uint32_t>(f.channels));
  Put32(p + 12, f.rate);
  Put32(p + 16, f.rate * block);
  Put16(p + 20, block);
  Put16(p + 22, static_cast<uint32_t>(8 * WavBytesPerSample(f.encoding)));
  p += 8 + 16;
  if (!pcm) {
    Put16(p, 0);  // no extension
    p += 2;
    memcpy(p, "fact", 4);
    Put32(p + 4, 4);
    Put32(p + 8, static_cast<uint32_t>(frames));
    p += 12;
  }
  memcpy(p, "data", 4);
  Put32(p + 4, data);
}

bool WriteHeader(WavWriter* w, std::string* error) {
  uint8_t header[700];
  BuildHeader(*w, w->frames, header);
  const size_t size = HeaderSize(w->format.encoding, w->has_bext);
  // The data first, then the header that declares it.
  bool ok = fflush(w->file) == 0;
  // The header's length depends only on the encoding and on 'bext', neither of which changes after
  // WavCreate, so rewriting it never touches the samples. The last seek puts the position back at
  // the end, where the next WavWrite appends.
  ok = ok && fseek(w->file, 0, SEEK_SET) == 0 && fwrite(header, 1, size, w->file) == size;
  ok = ok && fflush(w->file) == 0 && fseek(w->file, 0, SEEK_END) == 0;
  if (!ok) *error = SystemError("cannot write", w->path);
  return ok;
}

}  // namespace

bool ParseWavEncoding(const std::string& text, WavEncoding* encoding) {
  if (text == "s16" || text == "pcm16") {
    *encoding = WavEncoding::kPcm16;
  } else if (text == "s24" || text == "pcm24") {
    *encoding = WavEncoding::kPcm24;
  } else if (text == "f32" || text == "float") {
    *encoding = WavEncoding::kFloat32;
  } else {
    return false;
  }
  return true;
}

const char* WavEncodingName(WavEncoding e) {
  return e == WavEncoding::kPcm16 ? "16-bit PCM" : e == WavEncoding::kPcm24 ? "24-bit PCM"
                                                                            : "32-bit float";
}

size_t WavBytesPerSample(WavEncoding e) {
  return e == WavEncoding::kPcm16 ? 2 : e == WavEncoding::kPcm24 ? 3 : 4;
}

bool WavCreate(const std::string& path, const WavFormat& format, WavWriter* w, std::string* error,
               const WavBext* bext) {
  *w = WavWriter{};
  // The channel count has to fit the 16-bit field of the format record.
  if (format.channels < 1 || format.channels > 0xFFFF || format.rate == 0) {
    *error = "cannot write a WAV file of " + std::to_string(format.channels) + " channels at " +
             std::to_string(format.rate) + " Hz";
    return false;
  }
  w->format = format;
  w->path = path;
  if (path == "-") {
    w->raw = true;
    w->file = stdout;
    w->path = "standard output";
    return true;
  }
  struct stat st;
  // Asked before fopen, because "wb" creates the file and the answer would then always be yes.
  bool existed = stat(path.c_str(), &st) == 0;
  w->file = fopen(path.c_str(), "wb");
  if (!w->file) {
    *error = SystemError("cannot create", path);
    return false;
  }
  // Only a plain file that this run made or overwrote is ours to remove after a failure;
  // a device such as /dev/null or /dev/full never is.
  w->regular = !existed || S_ISREG(st.st_mode);
  if (bext) {
    w->has_bext = true;
    w->bext = *bext;
  }
  uint8_t header[700];
  // Zero frames for now: this reserves the header's room, and the real count comes with
  // WavUpdateHeader or WavFinish.
  BuildHeader(*w, 0, header);
  const size_t size = HeaderSize(format.encoding, w->has_bext);
  if (fwrite(header, 1, size, w->file) != size) {
    *error = SystemError("cannot write", path);
    WavAbandon(w);
    return false;
  }
  return true;
}

bool WavWrite(WavWriter* w, const float* samples, size_t frames, double full_scale,
              std::string* error) {
  const size_t n = static_cast<size_t>(w->format.channels);
  const WavEncoding e = w->format.encoding;
  const size_t bytes = WavBytesPerSample(e);
  // Checked before anything is converted or written, so a refused block leaves the file and its
  // count as they were. Raw output has no size field and hence no limit.
  if (!w->raw &&
      HeaderSize(e, w->has_bext) + (w->frames + frames) * n * bytes > kRiffLimit) {
    *error = "\"" + w->path + "\" reached the 4 GiB that a WAV file can hold";
    return false;
  }
  std::vector<uint8_t> out(frames * n * bytes);
  uint8_t* p = out.data();
  const double top = e == WavEncoding::kPcm16 ? 32768.0 : 8388608.0;
  // Maps `full_scale` to the top of the integer range; with zero or less the samples count as
  // fractions of 1. For 16-bit and a full scale of 1.0, 0.5 becomes 16384.
  const double scale = full_scale > 0 ? top / full_scale : top;
  for (size_t i = 0; i < frames * n; ++i) {
    // Float samples keep their exact bits: neither the scale nor the clamping applies to them.
    if (e == WavEncoding::kFloat32) {
      uint32_t bits;
      memcpy(&bits, &samples[i], 4);
      Put32(p, bits);
      p += 4;
      continue;
    }
    double v = std::nearbyint(samples[i] * scale);
    if (std::isnan(v)) v = 0;  // no value: silence
    if (v < -top) v = -top;
    // The positive side ends one step lower: at 16 bits a full-scale sample gives 32768 and is
    // written as 32767, while -32768 fits.
    if (v > top - 1) v = top - 1;
    // By way of a signed integer, so that negative values get their two's complement bytes: -2
    // becomes 0xFFFFFFFE, of which the low two or three bytes are stored.
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    Put16(p, u);
    if (e == WavEncoding::kPcm24) p[2] = static_cast<uint8_t>(u >> 16);
    p += bytes;
  }
  if (fwrite(out.data(), 1, out.size(), w->file) != out.size()) {
    *error = SystemError("cannot write", w->path);
    return false;
  }
  // Counted only after the whole block went out, so the header never declares frames of a failed
  // write.
  w->frames += frames;
  return true;
}

bool WavUpdateHeader(WavWriter* w, std::string* error) {
  if (w->raw) {
    if (fflush(w->file) == 0) return true;
    *error = SystemError("cannot write", w->path);
    return false;
  }
  return WriteHeader(w, error);
}

bool WavFinish(WavWriter* w, std::string* error) {
  if (w->raw) {
    bool ok = WavUpdateHeader(w, error);
    w->file = nullptr;  // standard output stays open
    return ok;
  }
  // On failure the writer is already closed and a plain file removed, so the caller has nothing
  // left to clean up.
  if (!WriteHeader(w, error)) {
    WavAbandon(w);
    return false;
  }
  if (fclose(w->file) != 0) {
    // fclose gives up the stream even when it fails; without this WavAbandon would close it a
    // second time.
    w->file = nullptr;
    *error = SystemError("cannot write", w->path);
    WavAbandon(w);
    return false;
  }
  w->file = nullptr;
  return true;
}

void WavAbandon(WavWriter* w) {
  if (w->raw) {
    w->file = nullptr;
    return;
  }
  if (w->file) fclose(w->file);
  w->file = nullptr;
  if (w->regular && !w->path.empty()) remove(w->path.c_str());
}

bool WavOpen(const std::string& path, WavReader* r, std::string* error) {
  *r = WavReader{};
  r->file = fopen(path.c_str(), "rb");
  if (!r->file) {
    *error = SystemError("cannot open", path);
    return false;
  }
  // Every refusal after the open goes through here, so the file is closed on each of those paths.
  auto fail = [&](const std::string& what) {
    *error = "\"" + path + "\" is not a WAV file this tool reads: " + what;
    WavClose(r);
    return false;
  };
  uint8_t riff[12];
  if (fread(riff, 1, 12, r->file) != 12 || memcmp(riff, "RIFF", 4) != 0 ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    return fail("no RIFF/WAVE header");
  }
  bool have_format = false;
  uint16_t tag = 0, bits = 0, block = 0;
  // Walks the chunks in file order until 'data'; the format must have come before it, as the
  // samples cannot be interpreted without it.
  for (;;) {
    uint8_t chunk[8];
    if (fread(chunk, 1, 8, r->file) != 8) {
      return fail(have_format ? "no 'data' chunk" : "no 'fmt ' chunk");
    }
    const uint32_t size = Get32(chunk + 4);
    if (memcmp(chunk, "fmt ", 4) == 0) {
      // The upper bound keeps the record within the buffer below; 16 bytes are the least that hold
      // the fields read.
      if (size < 16 || size > 1024)
        return fail("a 'fmt ' chunk of " + std::to_string(size) + " bytes");
      uint8_t f[1024];
      if (fread(f, 1, size, r->file) != size) return fail("the file ends inside its 'fmt ' chunk");
      if (size & 1) fgetc(r->file);
      tag = Get16(f);
      r->format.channels = Get16(f + 2);
      r->format.rate = Get32(f + 4);
      block = Get16(f + 12);
      bits = Get16(f + 14);
      if (tag == kTagExtensible) {
        // An extensible record holds the real tag in the first two bytes of its GUID, at offset
        // 24; the other 14 must match the shared tail before that tag means anything.
        if (size < 40 || memcmp(f + 26, kGuidTail, sizeof(kGuidTail)) != 0) {
          return fail("an extensible format of an unknown kind");
        }
        tag = Get16(f + 24);
      }
      have_format = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail("the 'data' chunk comes before the 'fmt ' chunk");
      if (tag == kTagPcm && bits == 16) {
        r->format.encoding = WavEncoding::kPcm16;
      } else if (tag == kTagPcm && bits == 24) {
        r->format.encoding = WavEncoding::kPcm24;
      } else if (tag == kTagFloat && bits == 32) {
        r->format.encoding = WavEncoding::kFloat32;
      } else {
        return fail("format " + std::to_string(tag) + " with " + std::to_string(bits) +
                    " bits (only 16-bit and 24-bit PCM and 32-bit float)");
      }
      if (r->format.channels < 1) return fail("0 channels");
      // Samples must be packed without gaps: 24-bit stereo needs a block of 6, and 8 is refused.
      // With at least one channel this also rules out a zero divisor below.
      if (block != r->format.channels * WavBytesPerSample(r->format.encoding)) {
        return fail("a block size of " + std::to_string(block) + " bytes for " +
                    std::to_string(r->format.channels) + " channels");
      }
      // Whole frames only: 605 bytes in blocks of 6 are 100 frames, and the last 5 bytes are not
      // read.
      r->frames = size / block;
      r->frames_left = r->frames;
      return true;
    } else {
      // Any other chunk (LIST, fact, ...) is skipped, with its pad byte.
      uint64_t skip = static_cast<uint64_t>(size) + (size & 1);
      while (skip > 0) {
        // Goes in steps of at most 1 GiB, because a chunk size can exceed what a 32-bit long
        // holds.
        long step = static_cast<long>(skip > 0x40000000 ? 0x40000000 : skip);
        if (fseek(r->file, step, SEEK_CUR) != 0) return fail("a chunk runs past the end");
        skip -= static_cast<uint64_t>(step);
      }
    }
  }
}

void WavOpenStdin(const WavFormat& format, WavReader* r) {
  *r = WavReader{};
  r->file = stdin;
  r->raw = true;
  r->format = format;
  // The length is unknown, so the count stands for "no limit" until WavRead meets the end and sets
  // it to 0.
  r->frames = r->frames_left = UINT64_MAX;
}

size_t WavRead(WavReader* r, float* samples, size_t frames, bool* ok, std::string* error) {
  *ok = true;
  if (frames > r->frames_left) frames = static_cast<size_t>(r->frames_left);
  // Returning 0 with *ok still true is the normal end of the data.
  if (frames == 0) return 0;
  const size_t n = static_cast<size_t>(r->format.channels);
  const WavEncoding e = r->format.encoding;
  const size_t bytes = WavBytesPerSample(e);
  std::vector<uint8_t> in(frames * n * bytes);
  // A pipe hands over what it has: read on until the points asked for are there or it ends.
  size_t have = 0;
  while (have < in.size()) {
    size_t got = fread(in.data() + have, 1, in.size() - have, r->file);
    if (got == 0) break;
    have += got;
  }
  size_t got = have / (n * bytes);
  const uint8_t* p = in.data();
  for (size_t i = 0; i < got * n; ++i) {
    if (e == WavEncoding::kPcm16) {
      // -32768 becomes exactly -1.0 and 32767 just under 1.0.
      samples[i] = static_cast<float>(static_cast<int16_t>(Get16(p))) / 32768.0f;
    } else if (e == WavEncoding::kPcm24) {
      // The three bytes in the top of a 32-bit word, shifted down with their sign.
      const uint32_t u = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 24);
      // The low byte of the word is zero, so the division is exact: bytes 00 00 80 give
      // -2147483648 / 256 = -8388608, which is -1.0.
      samples[i] = static_cast<float>(static_cast<int32_t>(u) / 256) / 8388608.0f;
    } else {
      uint32_t v = Get32(p);
      memcpy(&samples[i], &v, 4);
    }
    p += bytes;
  }
  if (r->raw) {
    // A short read means the input is over; later calls then return 0 without touching it again.
    if (got < frames) r->frames_left = 0;
    if (have % (n * bytes) != 0) {
      *ok = false;
      *error = "the input ends inside a sample point";
    } else if (ferror(r->file)) {
      *ok = false;
      *error = std::string("cannot read standard input: ") + strerror(errno);
    }
    return got;
  }
  r->frames_left -= got;
  if (got < frames) {
    *ok = false;
    *error = "the file ends inside its data (" + std::to_string(r->frames - r->frames_left) +
             " of " + std::to_string(r->frames) + " sample points)";
  }
  // The frames that did arrive are returned even when *ok is false, so a caller can still use
  // them.
  return got;
}

void WavClose(WavReader* r) {
  // Standard input stays open, and a second call does nothing because the pointer is cleared.
  if (r->file && !r->raw) fclose(r->file);
  r->file = nullptr;
}

}  // namespace svx::tools
