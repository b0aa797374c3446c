// The fresh ChunkInfo record and its 80-bit extended time stamp.
#include "chunk_info.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes10 = std::vector<uint8_t>;

Bytes10 Encode(double v) {
  uint8_t b[10];
  svx::DoubleToExtended(v, b);
  return Bytes10(b, b + 10);
}

// Comparing bits tells -0.0 from 0.0, which == takes as equal.
uint64_t BitsOf(double v) {
  uint64_t u;
  memcpy(&u, &v, sizeof(u));
  return u;
}

TEST(ChunkInfo, FreshRecordByteImage) {
  SVX_ChunkInfo ci;
  // A non-zero fill exposes bytes that PrepareChunkInfo leaves unwritten, since all but the five
  // fields put below must come out zero.
  memset(&ci, 0xA5, sizeof(ci));
  svx::PrepareChunkInfo(&ci);
  uint8_t expected[256] = {};
  auto put = [&](size_t off, const void* p, size_t n) { memcpy(expected + off, p, n); };
  const int32_t size = 256, channels = 1;
  const double range = 1.0, latitude = -999.999999, longitude = -99.999999;
  put(0, &size, 4);
  put(12, &channels, 4);
  put(40, &range, 8);
  put(216, &latitude, 8);
  put(224, &longitude, 8);
  const uint8_t* got = reinterpret_cast<const uint8_t*>(&ci);
  for (size_t i = 0; i < sizeof(ci); ++i) EXPECT_EQ(got[i], expected[i]) << "byte " << i;

  // The documented images, literally.
  const uint8_t head[4] = {0x00, 0x01, 0x00, 0x00};
  // 1.0 has sign 0 and biased exponent 0x3FF over an empty fraction, so little-endian it ends in
  // F0 3F.
  const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(memcmp(got, head, 4), 0);
  EXPECT_EQ(memcmp(got + 40, one, 8), 0);
  for (size_t i = 176; i < 216; ++i) EXPECT_EQ(got[i], 0) << "byte " << i;
}

TEST(ChunkInfo, UnixTimeTouchesBytes184To193Only) {
  SVX_ChunkInfo ci;
  memset(&ci, 0x5A, sizeof(ci));
  // The record is not refilled between these values, so a stray write by one of them would still
  // show in the later rounds.
  const double times[] = {0.0, 1700000000.123456, -1.0, std::numeric_limits<double>::infinity()};
  for (double t : times) {
    svx::SetUnixTime(&ci, t);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ci);
    for (size_t i = 0; i < sizeof(ci); ++i) {
      // The stamp takes ten bytes, 184 to 193; everything around it must keep the fill.
      if (i < 184 || i >= 194) {
        ASSERT_EQ(b[i], 0x5A) << "byte " << i << " for " << t;
      }
    }
    EXPECT_EQ(svx::GetUnixTime(&ci), t);
  }
}

// The images hold a 64-bit little-endian significand with its leading 1 stored, then 16 bits of
// sign and exponent biased by 16383. For -2.5 = -1.25 * 2^1 the significand starts with 0xA0 and
// the exponent is 16384 = 0x4000, with the sign 0xC000. The smallest denormal, 2^-1074, becomes a
// normal number here: 16383 - 1074 = 0x3BCD.
TEST(ChunkInfo, KnownExtendedImages) {
  const struct {
    double value;
    Bytes10 bytes;
  } cases[] = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40}},
      {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {0.1, {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
      {1700000000.5, {0, 0, 0, 0, 0x01, 0xE2, 0xA7, 0xCA, 0x1D, 0x40}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {4.9406564584124654e-324, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {-std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.value), c.bytes) << c.value;
    EXPECT_EQ(BitsOf(svx::ExtendedToDouble(c.bytes.data())), BitsOf(c.value)) << c.value;
  }
}

// Doubles of every kind come back bit for bit; where the compiler's long double is the x87
// format, its bytes are the reference image.
TEST(ChunkInfo, ExtendedRoundTripIsExact) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                1.0 / 3.0,
                                -1e-300,
                                DBL_MIN,
                                DBL_MIN / 3.0,  // denormal
                                4.9406564584124654e-324,
                                DBL_MAX,
                                -DBL_MAX,
                                1e308,
                                1700000000.123456789,
                                -62135596800.0,
                                std::nextafter(1.0, 2.0),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // A fixed non-zero seed makes the xorshift below give the same patterns in every run; from zero
  // it would stay at zero.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i) {  // random bit patterns over the whole range
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    double d;
    memcpy(&d, &x, sizeof(d));
    // NaNs are left out of the bitwise comparison; the last check asks only that a NaN remains
    // one.
    if (!std::isnan(d)) values.push_back(d);
  }
  for (double v : values) {
    Bytes10 b = Encode(v);
    ASSERT_EQ(BitsOf(svx::ExtendedToDouble(b.data())), BitsOf(v)) << v;
    if constexpr (LDBL_MANT_DIG == 64) {
      long double ld = v;
      // Only the ten value bytes are compared, because a long double is stored with padding behind
      // them.
      ASSERT_EQ(memcmp(&ld, b.data(), 10), 0) << v;
    }
  }
  EXPECT_TRUE(std::isnan(svx::ExtendedToDouble(Encode(std::nan("")).data())));
}

// Extended values with more significand than a double round to the nearest double.
TEST(ChunkInfo, ExtendedToDoubleRoundsWiderValues) {
  if constexpr (LDBL_MANT_DIG != 64) {
    GTEST_SKIP() << "no x87 long double to compare with";
  } else {
    // The thirds and sevenths fill 64 significand bits where a double has 53, so they must round.
    // 1e-3000 and 1e3000 lie beyond a double's range, and are expected to become 0 and infinity as
    // in the compiler's own conversion.
    const long double values[] = {1.0L / 3.0L, -2.0L / 7.0L, 1700000000.0L + 1.0L / 3.0L, 1e-3000L,
                                  1e3000L};
    for (long double ld : values) {
      uint8_t b[10];
      memcpy(b, &ld, 10);
      EXPECT_EQ(BitsOf(svx::ExtendedToDouble(b)), BitsOf(static_cast<double>(ld)))
          << static_cast<double>(ld);
    }
  }
}

}  // namespace
