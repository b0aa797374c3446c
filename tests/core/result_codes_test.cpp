// Texts of the result codes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sonvexa.h"
#include "support/result_texts.h"

namespace {

// Checks that SVX_ErrorCodeToString gives each assigned result code its own text, and one of two
// fallback texts, chosen by sign, to the rest. The assigned texts come from a shared map, which
// both the direct comparison and the sweep read. The sweep spreads the 32-bit range over threads
// that share only the map, the two fallback pointers and two atomic counters.
const std::map<int32_t, std::string>& Documented() { return svx::test::AssignedResultTexts(); }

constexpr const char* kUnknown = "unknown error code";
constexpr const char* kPositive = "positive results are no errors";

TEST(ResultCodes, EveryDocumentedValueHasItsText) {
  for (const auto& [code, text] : Documented()) {
    const char* got = SVX_ErrorCodeToString(code);
    // Stops here on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(got, nullptr) << code;
    EXPECT_EQ(std::string(got), text) << code;
  }
  // The symbolic names of the header mean the same values.
  EXPECT_STREQ(SVX_ErrorCodeToString(SVX_RESULT_INVALID_HANDLE), "invalid handle");
  EXPECT_STREQ(SVX_ErrorCodeToString(SVX_RESULT_CANNOT_READ_YET), "cannot read yet");
  EXPECT_STREQ(SVX_ErrorCodeToString(SVX_RESULT_ANOTHER_WRITER), "stream has another writer");
}

TEST(ResultCodes, OtherValuesFallBackBySign) {
  // -7 to -19 are gaps between assigned codes, and -23 lies just below the lowest value the sweep
  // accepts as assigned, -22.
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {-7, kUnknown},
      {-8, kUnknown},
      {-9, kUnknown},
      {-13, kUnknown},
      {-16, kUnknown},
      {-19, kUnknown},
      {-23, kUnknown},
      {-256, kUnknown},
      {std::numeric_limits<int32_t>::min(), kUnknown},
      {1, kPositive},
      {17, kPositive},
      {768, kPositive},
      {std::numeric_limits<int32_t>::max(), kPositive},
  };
  for (const auto& c : cases) EXPECT_STREQ(SVX_ErrorCodeToString(c.code), c.text) << c.code;
}

#ifndef SVX_SWEEP_STRIDE
#define SVX_SWEEP_STRIDE 1
#endif

// Every 32-bit value (every SVX_SWEEP_STRIDE-th one in slow builds, but always all values near
// 0), split over the available cores.
TEST(ResultCodes, SweepOfAllValuesGivesOnlyDocumentedTexts) {
  const char* unknown = SVX_ErrorCodeToString(-7);
  const char* positive = SVX_ErrorCodeToString(1);
  ASSERT_STREQ(unknown, kUnknown);
  ASSERT_STREQ(positive, kPositive);
  const auto& documented = Documented();
  // Fallbacks are recognised by pointer, so each must come back as the same string object every
  // time. Below -22 the map lookup is skipped, which keeps the sweep fast.
  auto right = [&](int32_t v) {
    const char* r = SVX_ErrorCodeToString(v);
    if (r == unknown) return v < 0 && (v < -22 || documented.count(v) == 0);
    if (r == positive) return v > 0;
    return r != nullptr && v <= 0 && v >= -22 && documented.count(v) == 1 && documented.at(v) == r;
  };
  unsigned threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, and then no thread would sweep
  // anything.
  if (threads == 0) threads = 2;
  if (threads > 8) threads = 8;
  std::atomic<int64_t> bad{0};
  std::atomic<int64_t> first_bad{0};
  std::vector<std::thread> pool;
  const uint64_t total = uint64_t{1} << 32;
  const uint64_t stride = SVX_SWEEP_STRIDE;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Each end is the next begin, so rounding leaves no gap: three threads split at 1431655765
      // and 2863311530.
      uint64_t begin = total * t / threads, end = total * (t + 1) / threads;
      int64_t local = 0;
      for (uint64_t u = begin; u < end; u += stride) {
        // The upper half becomes negative: 4294967295 turns into -1.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(u));
        if (!right(v) && local++ == 0) first_bad = v;
      }
      bad += local;
    });
  }
  for (std::thread& th : pool) th.join();
  for (int32_t v = -100000; v <= 100000; ++v) {
    if (!right(v) && bad++ == 0) first_bad = v;
  }
  EXPECT_EQ(bad.load(), 0) << "first wrong text for " << first_bad.load();
}

}  // namespace
