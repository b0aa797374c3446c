// The tools' WAV files: what is written reads back bit for bit, the header declares exactly the
// data, and files this reader cannot take are refused with a reason. (An independent reader
// checks the same files in wav_check.py.)
#include "wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"

namespace svx::tools {
namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
}
// Low byte first, as RIFF stores numbers. Bits above the low 16 are dropped by the casts.
void Add16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(Bytes* b, uint32_t v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}
// The casts to uint8_t keep a char of 0x80 or more from being sign-extended over the higher bytes.
// The last byte is widened to uint32_t before its shift, since 24 places could reach the sign bit
// of an int. Nothing checks the bounds: four bytes must exist at `at`.
uint32_t Get32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// A 'fmt ' chunk of `size` bytes (16, 18 or 40).
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t size = 16,
          uint16_t sub_tag = 1) {
  Bytes b;
  Add(&b, "fmt ");
  Add32(&b, size);
  Add16(&b, tag);
  Add16(&b, channels);
  Add32(&b, rate);
  Add32(&b, rate * channels * bits / 8);
  Add16(&b, channels * bits / 8);
  Add16(&b, bits);
  // Counts the bytes that follow this field: 0 for size 18, 22 for size 40. The block below adds
  // exactly those 22: 2 + 4 + 2 + 14.
  if (size >= 18) Add16(&b, size - 18);
  if (size >= 40) {
    Add16(&b, bits);
    Add32(&b, 3);
    Add16(&b, sub_tag);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  return b;
}
// `declared` lets a test state a length that differs from the body. UINT32_MAX stands for the true
// length, so that one value cannot itself be declared.
Bytes Chunk(const std::string& id, const Bytes& body, uint32_t declared = UINT32_MAX) {
  Bytes b;
  Add(&b, id);
  Add32(&b, declared == UINT32_MAX ? static_cast<uint32_t>(body.size()) : declared);
  b.insert(b.end(), body.begin(), body.end());
  // Chunks start at even offsets. The pad byte is not part of the length written above: a 5-byte
  // body declares 5 and takes up 6.
  if (body.size() & 1) b.push_back(0);
  return b;
}
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes inner;
  Add(&inner, "WAVE");
  for (const Bytes& c : chunks) inner.insert(inner.end(), c.begin(), c.end());
  Bytes b;
  Add(&b, "RIFF");
  // The size covers "WAVE" and the chunks but not the 8 bytes before them, so Riff({}) declares 4
  // in a 12-byte file. It counts bytes really present, even when a chunk declares more.
  Add32(&b, static_cast<uint32_t>(inner.size()));
  b.insert(b.end(), inner.begin(), inner.end());
  return b;
}
Bytes Pcm16Data(const std::vector<int16_t>& v) {
  Bytes b;
  // The cast keeps the two's complement bits: -1000 becomes 0xFC18, stored as 18 FC.
  for (int16_t s : v) Add16(&b, static_cast<uint16_t>(s));
  return b;
}

class WavFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return test::TempPath("wav-" + name); }
  // Remembers the path for TearDown. Path alone does not, so tests that let WavCreate make the
  // file add it to files_ themselves. The check is an EXPECT because ASSERT needs a function that
  // returns void.
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string p = Path(name);
    EXPECT_TRUE(test::WriteFile(p, std::string(bytes.begin(), bytes.end())));
    files_.push_back(p);
    return p;
  }
  // Runs even when an ASSERT has left the test body early, so files made before the failure are
  // still removed.
  void TearDown() override {
    for (const std::string& f : files_) test::RemoveFile(f);
  }
  std::vector<std::string> files_;
};

TEST_F(WavFileTest, FloatFileReadsBackBitForBitAndItsHeaderDeclaresTheData) {
  const std::vector<float> v = {0.0f, -0.0f, 1e-30f, -1.0f, 0.7071068f, 3.5f, -123.25f, 1e-7f};
  std::string path = Path("float.wav");
  files_.push_back(path);
  WavWriter w;
  std::string error;
  ASSERT_TRUE(WavCreate(path, {WavEncoding::kFloat32, 2, 44100}, &w, &error)) << error;
  // Counts are in frames, not values: 3 stereo frames take v[0] to v[5], and the next call takes
  // the last two. Splitting the data shows that a second write continues where the first stopped.
  ASSERT_TRUE(WavWrite(&w, v.data(), 3, 1.0, &error));
  ASSERT_TRUE(WavWrite(&w, v.data() + 6, 1, 1.0, &error));
  ASSERT_TRUE(WavFinish(&w, &error)) << error;

  const std::string file = test::ReadFile(path);
  // The 58 bytes are 12 for RIFF/WAVE, 26 for 'fmt ' with an 18-byte body, 12 for 'fact' and 8 for
  // the data chunk's header. That puts 'fact' at 38 and 'data' at 50.
  ASSERT_EQ(file.size(), 58u + 8 * 4);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(Get32(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(50, 4), "data");
  EXPECT_EQ(Get32(file, 54), 32u);
  EXPECT_EQ(file.substr(38, 4), "fact");
  EXPECT_EQ(Get32(file, 46), 4u);  // sample points

  WavReader r;
  ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
  EXPECT_EQ(r.format.encoding, WavEncoding::kFloat32);
  EXPECT_EQ(r.format.channels, 2);
  EXPECT_EQ(r.format.rate, 44100u);
  EXPECT_EQ(r.frames, 4u);
  std::vector<float> back(16, 99.0f);
  bool ok = false;
  ASSERT_EQ(WavRead(&r, back.data(), 10, &ok, &error), 4u);
  EXPECT_TRUE(ok);
  // Comparing bytes tells -0.0f from 0.0f, which == would treat as equal.
  EXPECT_EQ(memcmp(back.data(), v.data(), 8 * sizeof(float)), 0);
  // Reading at the end of the declared data gives 0 frames with ok still true; it is not an error.
  EXPECT_EQ(WavRead(&r, back.data(), 10, &ok, &error), 0u);
  EXPECT_TRUE(ok);
  WavClose(&r);
}

TEST_F(WavFileTest, Pcm16ScalesByFullScaleRoundsAndClips) {
  // Values are multiplied by 32768, so 0.5 gives 16384. 1.0 would give 32768, one too many, and
  // clips to 32767, while -1.0 fits exactly. A quarter of a step rounds to 0, and NAN is expected
  // as 0 too.
  const std::vector<float> v = {0.5f, -0.5f, 1.0f, -1.0f, 3.0f, -3.0f, 0.25f / 32768, NAN};
  std::string path = Path("pcm.wav");
  files_.push_back(path);
  WavWriter w;
  std::string error;
  ASSERT_TRUE(WavCreate(path, {WavEncoding::kPcm16, 1, 8000}, &w, &error)) << error;
  ASSERT_TRUE(WavWrite(&w, v.data(), v.size(), 1.0, &error));
  const float half_scale[2] = {1.0f, -2.0f};  // full scale 2.0: 1.0 is half of it
  ASSERT_TRUE(WavWrite(&w, half_scale, 2, 2.0, &error));
  ASSERT_TRUE(WavFinish(&w, &error)) << error;
  const std::string file = test::ReadFile(path);
  ASSERT_EQ(file.size(), 44u + 10 * 2);
  EXPECT_EQ(Get32(file, 40), 20u);
  const int16_t expected[10] = {16384, -16384, 32767, -32768, 32767, -32768, 0, 0, 16384, -32768};
  for (int i = 0; i < 10; ++i) {
    int16_t s;
    // Copies the bytes in the machine's own order, so the comparison relies on a little-endian
    // host.
    memcpy(&s, file.data() + 44 + 2 * i, 2);
    EXPECT_EQ(s, expected[i]) << "sample " << i;
  }
}

// Until the end is written, the header declares no data: a recording cut off by a crash reads
// as empty, never as whole.
TEST_F(WavFileTest, HeaderDeclaresNothingUntilFinished) {
  std::string path = Path("open.wav");
  files_.push_back(path);
  WavWriter w;
  std::string error;
  ASSERT_TRUE(WavCreate(path, {WavEncoding::kPcm16, 2, 48000}, &w, &error));
  std::vector<float> v(2000, 0.1f);
  ASSERT_TRUE(WavWrite(&w, v.data(), 1000, 1.0, &error));
  // Pushes buffered output into the file, as the reader opens it separately and sees only what has
  // left the writer's buffer.
  fflush(w.file);
  WavReader r;
  ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
  EXPECT_EQ(r.frames, 0u);
  WavClose(&r);
  WavAbandon(&w);
  EXPECT_EQ(test::ReadFile(path), "");  // removed
}

TEST_F(WavFileTest, GrowingPastFourGibIsRefused) {
  std::string path = Path("big.wav");
  files_.push_back(path);
  WavWriter w;
  std::string error;
  ASSERT_TRUE(WavCreate(path, {WavEncoding::kFloat32, 4, 48000}, &w, &error));
  // A frame is 4 floats, 16 bytes. The division gives 268435452 frames, which with the 58-byte
  // header leaves 5 bytes below the 32-bit limit, so not even one more frame fits.
  w.frames = (0xFFFFFFFFull - 58) / 16;  // as if that much had been written
  float v[8] = {};
  EXPECT_FALSE(WavWrite(&w, v, 2, 1.0, &error));
  EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
  WavAbandon(&w);
}

TEST_F(WavFileTest, ReadsExtensibleFormatsAndSkipsOtherChunks) {
  Bytes data = Pcm16Data({1000, -1000, 16384, -32768});
  Bytes list = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});  // odd size: a pad byte follows
  std::string path =
      Put("ext.wav", Riff({Fmt(0xFFFE, 2, 22050, 16, 40, 1), list, Chunk("data", data)}));
  WavReader r;
  std::string error;
  ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
  EXPECT_EQ(r.format.encoding, WavEncoding::kPcm16);
  EXPECT_EQ(r.format.channels, 2);
  EXPECT_EQ(r.format.rate, 22050u);
  float v[4];
  bool ok;
  ASSERT_EQ(WavRead(&r, v, 2, &ok, &error), 2u);
  EXPECT_FLOAT_EQ(v[0], 1000.0f / 32768);
  EXPECT_FLOAT_EQ(v[2], 0.5f);
  EXPECT_FLOAT_EQ(v[3], -1.0f);
  WavClose(&r);
}

// Every encoding with a 'bext' chunk: a header brought up to date mid-way declares what was
// written by then (what a killed recorder leaves), the finished file all of it, and the values
// come back to within the encoding's step, clipped at full scale.
TEST_F(WavFileTest, EveryEncodingWithBextReadsBackAndUpdatedHeadersDeclareTheDataSoFar) {
  struct Case {
    WavEncoding encoding;
    uint16_t bits;
    // The distance between neighbouring stored values; 0 marks float, which is neither rounded nor
    // clipped.
    double step;
  };
  const Case cases[] = {{WavEncoding::kPcm16, 16, 1.0 / 32768},
                        {WavEncoding::kPcm24, 24, 1.0 / 8388608},
                        {WavEncoding::kFloat32, 32, 0}};
  const std::vector<float> v = {0.0f, 0.5f, -0.5f, -1.0f, 0.99999f, 1.5f, -2.0f, 0.123456f};
  for (const Case& c : cases) {
    std::string path = Path("bext" + std::to_string(c.bits) + ".wav");
    files_.push_back(path);
    WavBext bext;
    bext.description = "Sonvexa stream \"VLF\"";
    bext.date = "2026-12-25";
    bext.time = "09:30:01";
    // Needs more than 32 bits, so that both stored halves are checked: low 0x23456789, high 1.
    bext.time_reference = 0x123456789ull;
    WavWriter w;
    std::string error;
    ASSERT_TRUE(WavCreate(path, {c.encoding, 2, 48000}, &w, &error, &bext)) << error;
    ASSERT_TRUE(WavWrite(&w, v.data(), 2, 1.0, &error));
    ASSERT_TRUE(WavUpdateHeader(&w, &error)) << error;
    // This third frame comes after the header update, so the reader below must still see 2.
    ASSERT_TRUE(WavWrite(&w, v.data() + 4, 1, 1.0, &error));
    WavReader r;
    ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
    EXPECT_EQ(r.frames, 2u) << c.bits;
    WavClose(&r);
    // Updating the header must not move where samples go: this frame has to land after the third,
    // which the full read below confirms.
    ASSERT_TRUE(WavWrite(&w, v.data() + 6, 1, 1.0, &error));
    ASSERT_TRUE(WavFinish(&w, &error)) << error;
    const std::string file = test::ReadFile(path);
    ASSERT_EQ(file.substr(12, 4), "bext");
    EXPECT_EQ(Get32(file, 16), 602u);
    EXPECT_EQ(file.substr(20, 20), std::string("Sonvexa stream \"VLF\"").substr(0, 20));
    // Date and time are fixed fields of 10 and 8 characters with nothing between them, so the time
    // reference follows at 338.
    EXPECT_EQ(file.substr(20 + 320, 18), "2026-12-2509:30:01");
    EXPECT_EQ(Get32(file, 20 + 338), 0x23456789u);
    EXPECT_EQ(Get32(file, 20 + 342), 1u);
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
    EXPECT_EQ(r.format.encoding, c.encoding);
    ASSERT_EQ(r.frames, 4u);
    std::vector<float> back(8);
    bool ok = false;
    ASSERT_EQ(WavRead(&r, back.data(), 4, &ok, &error), 4u);
    WavClose(&r);
    const float want[8] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    for (int i = 0; i < 8; ++i) {
      double expect = want[i];
      // The top value is one step below 1.0. At 16 bits that is about 0.99997, so 0.99999 clips as
      // well as 1.5; at 24 bits 0.99999 still fits.
      if (c.step > 0) expect = std::fmin(std::fmax(expect, -1.0), 1.0 - c.step);
      EXPECT_NEAR(back[i], expect, c.step / 2 + 1e-9) << c.bits << " bits, value " << i;
    }
  }
}

TEST_F(WavFileTest, RefusesFilesItCannotRead) {
  const Bytes pcm = Pcm16Data({1, 2, 3, 4});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  Bytes not_riff = Riff({Fmt(1, 1, 8000, 16), Chunk("data", pcm)});
  memcpy(not_riff.data(), "RIFX", 4);
  Bytes bad_block = Fmt(1, 2, 8000, 16);
  // Skips the 8-byte chunk header, then tag, channels, rate and byte rate (2 + 2 + 4 + 4). The
  // right value would be 4.
  bad_block[8 + 12] = 3;  // block align 3 for two 16-bit channels
  const Case cases[] = {
      {"empty", {}, "no RIFF/WAVE header"},
      {"rifx", not_riff, "no RIFF/WAVE header"},
      {"no-fmt", Riff({Chunk("data", pcm)}), "before the 'fmt ' chunk"},
      {"no-data", Riff({Fmt(1, 1, 8000, 16)}), "no 'data' chunk"},
      {"only-header", Riff({}), "no 'fmt ' chunk"},
      {"pcm32", Riff({Fmt(1, 1, 8000, 32), Chunk("data", pcm)}), "32 bits"},
      {"pcm8", Riff({Fmt(1, 1, 8000, 8), Chunk("data", pcm)}), "8 bits"},
      {"float64", Riff({Fmt(3, 1, 8000, 64), Chunk("data", pcm)}), "64 bits"},
      {"zero-channels", Riff({Fmt(1, 0, 8000, 16), Chunk("data", pcm)}), "0 channels"},
      {"bad-block", Riff({bad_block, Chunk("data", pcm)}), "block size"},
      {"short-fmt", Riff({Chunk("fmt ", Bytes(10, 0))}), "'fmt ' chunk of 10 bytes"},
      {"ext-unknown", Riff({Fmt(0xFFFE, 1, 8000, 16, 40, 2), Chunk("data", pcm)}), "format 2"},
      {"chunk-past-end", Riff({Fmt(1, 1, 8000, 16), Chunk("junk", Bytes(4, 0), 0x7FFFFFF0)}),
       "no 'data' chunk"},
  };
  for (const Case& c : cases) {
    std::string path = Put(std::string(c.name) + ".wav", c.bytes);
    WavReader r;
    std::string error;
    EXPECT_FALSE(WavOpen(path, &r, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // A failed open leaves no file in the reader, so these cases need no WavClose.
    EXPECT_EQ(r.file, nullptr) << c.name;
  }
  WavReader r;
  std::string error;
  EXPECT_FALSE(WavOpen(Path("does-not-exist.wav"), &r, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(WavFileTest, DataThatEndsEarlyIsAnError) {
  // The data chunk declares 8 points, the file holds 3.
  std::string path =
      Put("short.wav", Riff({Fmt(1, 1, 8000, 16), Chunk("data", Pcm16Data({1, 2, 3}), 16)}));
  WavReader r;
  std::string error;
  // Opening succeeds because the frame count comes from the declared 16 bytes; the shortage shows
  // only when reading.
  ASSERT_TRUE(WavOpen(path, &r, &error)) << error;
  EXPECT_EQ(r.frames, 8u);
  float v[8];
  // Starts true, so the check below proves that WavRead cleared it.
  bool ok = true;
  EXPECT_EQ(WavRead(&r, v, 8, &ok, &error), 3u);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("3 of 8"), std::string::npos) << error;
  WavClose(&r);
}

}  // namespace
}  // namespace svx::tools
