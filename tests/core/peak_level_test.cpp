// The peak levels a write leaves in the source entry are the per-channel maxima of the block's
// magnitudes, bit for bit as a point-by-point comparison gives them (a NaN never wins), for every
// channel count, for blocks of any length and for blocks that wrap round the ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core_fixture.h"

namespace svx::test {
namespace {

using PeakLevelTest = CoreTest;

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

TEST_F(PeakLevelTest, PeaksMatchThePointByPointMaxima) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const int32_t lengths[] = {1, 3, 4, 5, 15, 16, 17, 33, 1000, 4099};
  for (int32_t n = 1; n <= 4; ++n) {
    const std::string id = "Peaks" + std::to_string(n);
    int32_t w = OpenWriter(id.c_str(), n);
    int32_t r = OpenReader(id.c_str(), "reader", n);
    double range = entry(w / 256).dValueRange;
    std::vector<float> back;
    int64_t sent = 0;
    for (int32_t len : lengths) {
      for (int variant = 0; variant < 4; ++variant) {
        std::vector<float> src(static_cast<size_t>(len) * n);
        for (size_t i = 0; i < src.size(); ++i) {
          src[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i + sent)) * (i % 7));
        }
        // Values that a careless pass gets wrong: NaN first and last, -0, infinities, the
        // smallest denormal, a negative maximum.
        if (variant == 1) src.front() = nan, src.back() = nan;
        if (variant == 2) src[src.size() / 2] = -inf, src[0] = -0.0f;
        if (variant == 3) {
          for (float& f : src) f = f > 0 ? tiny : -9.5f;
        }
        float want[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < src.size(); ++i) {
          float a = std::fabs(src[i]);
          if (a > want[i % n]) want[i % n] = a;
        }
        ASSERT_GE(SVX_WriteOutputSamplePoints(w, src.data(), len, n, 0, nullptr, nullptr), 0);
        sent += len;
        for (int c = 0; c < 4; ++c) {
          float level = range > 0 ? static_cast<float>(want[c] / range) : want[c];
          EXPECT_EQ(Bits(entry(w / 256).fPeak[c]), Bits(level))
              << n << " channels, " << len << " points, variant " << variant << ", channel " << c;
        }
        // Read it back so that the ring wraps many times over the run.
        back.resize(src.size());
        ASSERT_EQ(SVX_ReadInputSamplePoints(r, back.data(), len, n, 0, nullptr, nullptr), len);
        EXPECT_EQ(memcmp(back.data(), src.data(), src.size() * sizeof(float)), 0);
      }
    }
    // Round the ring once more in large blocks, so that blocks are split at its end.
    std::vector<float> big(static_cast<size_t>(50000) * n, 0.125f);
    big[big.size() - 1] = -0.5f;
    for (int k = 0; k < 8; ++k) {
      ASSERT_GE(SVX_WriteOutputSamplePoints(w, big.data(), 50000, n, 0, nullptr, nullptr), 0);
      EXPECT_EQ(Bits(entry(w / 256).fPeak[n - 1]),
                Bits(range > 0 ? static_cast<float>(0.5f / range) : 0.5f));
      back.resize(big.size());
      ASSERT_EQ(SVX_ReadInputSamplePoints(r, back.data(), 50000, n, 0, nullptr, nullptr), 50000);
      EXPECT_EQ(memcmp(back.data(), big.data(), big.size() * sizeof(float)), 0);
    }
    SVX_CloseAudioInput(r);
    SVX_CloseAudioOutput(w);
  }
}

}  // namespace
}  // namespace svx::test
