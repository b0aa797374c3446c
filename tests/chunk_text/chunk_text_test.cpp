// The chunk-info text form, its scanners and the calendar conversions.
#include "chunk_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "chunk_info.h"

namespace svx {
namespace {

// A fresh record with 44100 samples per second; the reserved bytes carry a pattern so that a
// stray write shows.
SVX_ChunkInfo BaseRecord() {
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  ci.dSampleRate = 44100;
  // ExpectRecord compares two of these records with memcmp, so the reserved parts must hold the
  // same bytes in each of them. A fixed pattern gives that.
  memset(ci.reserved1, 0xA5, sizeof(ci.reserved1));
  memset(ci.reserved2, 0xA5, sizeof(ci.reserved2));
  memset(ci.reserved3, 0xA5, sizeof(ci.reserved3));
  return ci;
}

std::string ToText(const SVX_ChunkInfo& ci) {
  // Other tests take the result as the full, uncut text, so the buffer must exceed the longest
  // case. A double near 1.7e308 has 309 digits before the point, and several such values fit in
  // 2048 bytes. If the call is refused, the zero-filled vector gives an empty string.
  std::vector<char> buf(2048);
  EXPECT_EQ(ChunkInfoToText(buf.data(), static_cast<int>(buf.size()), &ci), 1);
  return buf.data();
}

// ---- ChunkInfoToText ---------------------------------------------------------------------------

struct TextCase {
  const char* name;
  std::function<void(SVX_ChunkInfo*)> set;
  // Holds the exact text for the first table. The buffer-size table leaves it null, because it
  // compares with what a large buffer receives.
  const char* text;
};

TEST(ChunkInfoToText, WritesTheItemsWhoseConditionHolds) {
  const TextCase cases[] = {
      {"fresh", [](SVX_ChunkInfo*) {}, "sr=44100"},
      {"unix time", [](SVX_ChunkInfo* c) { SetUnixTime(c, 1318509296.789); },
       "sr=44100 ut=1318509296.7890000"},
      {"radio frequency before unix time",
       [](SVX_ChunkInfo* c) {
         c->dRadioFrequency = 77500;
         SetUnixTime(c, 1318509296.789);
       },
       "sr=44100 rf=77500.000000000000 ut=1318509296.7890000"},
      {"negative radio frequency", [](SVX_ChunkInfo* c) { c->dRadioFrequency = -1.5; },
       "sr=44100 rf=-1.500000000000"},
      {"small unix time is zero-padded", [](SVX_ChunkInfo* c) { SetUnixTime(c, 5.5); },
       "sr=44100 ut=0000000005.5000000"},
      {"unix time 0 is left out", [](SVX_ChunkInfo* c) { SetUnixTime(c, 0); }, "sr=44100"},
      {"negative unix time is left out", [](SVX_ChunkInfo* c) { SetUnixTime(c, -10); }, "sr=44100"},
      {"twelve significant digits", [](SVX_ChunkInfo* c) { c->dSampleRate = 48000.123456789012; },
       "sr=48000.1234568"},
      {"position",
       [](SVX_ChunkInfo* c) {
         // The latitude alone brings out all four position items, so a speed of 0 is still written
         // as kmh=0.0. The next row sets nothing but the latitude and gets the fresh record's
         // -100, 0 and 0 for the others. Altitude keeps one decimal: 34.56 becomes 34.6.
         c->dLatitude = 52.5;
         c->dLongitude = -13.25;
         c->dAltitude = 34.56;
         c->dSpeed = 0;
       },
       "sr=44100 glat=52.50000 glon=-13.25000 masl=34.6 kmh=0.0"},
      {"latitude just above no position", [](SVX_ChunkInfo* c) { c->dLatitude = -999.9; },
       "sr=44100 glat=-999.90000 glon=-100.00000 masl=0.0 kmh=0.0"},
      {"all items",
       [](SVX_ChunkInfo* c) {
         // With all seven items present, this row fixes their order: sr, rf, ut, glat, glon, masl,
         // kmh.
         c->dSampleRate = 48000;
         c->dRadioFrequency = 77500;
         SetUnixTime(c, 1318509296.5);
         c->dLatitude = 1;
         c->dLongitude = 2;
         c->dAltitude = 3;
         c->dSpeed = 4;
       },
       "sr=48000 rf=77500.000000000000 ut=1318509296.5000000 glat=1.00000 glon=2.00000 "
       "masl=3.0 kmh=4.0"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a new record, so no value set by an earlier row can bring out an item
    // here.
    SVX_ChunkInfo ci = BaseRecord();
    c.set(&ci);
    EXPECT_EQ(ToText(ci), c.text);
  }
}

TEST(ChunkInfoToText, RefusesMissingOrSmallBuffers) {
  SVX_ChunkInfo ci = BaseRecord();
  char buf[100];
  // The fill shows that a refused call leaves the buffer alone and does not even write a
  // terminator.
  memset(buf, 'X', sizeof(buf));
  EXPECT_EQ(ChunkInfoToText(buf, 80, &ci), 0);
  EXPECT_EQ(ChunkInfoToText(buf, -1, &ci), 0);
  EXPECT_EQ(ChunkInfoToText(nullptr, 100, &ci), 0);
  EXPECT_EQ(ChunkInfoToText(buf, 100, nullptr), 0);
  for (char c : buf) ASSERT_EQ(c, 'X');
  // The limit is a fixed size, not the length of the text: the eight characters of this text would
  // fit in 80 bytes as well, yet 81 is the smallest size accepted.
  EXPECT_EQ(ChunkInfoToText(buf, 81, &ci), 1);
  EXPECT_STREQ(buf, "sr=44100");
}

// Whatever the values and the buffer size, the text stays inside the buffer, the rest of the
// buffer is zero, and the text is whole leading items of the full text, so that parsing it back
// never gives a value cut short.
TEST(ChunkInfoToText, StaysInsideTheBufferAndCutsOnlyBetweenItems) {
  const TextCase cases[] = {
      {"all items, ordinary values",
       [](SVX_ChunkInfo* c) {
         // The items take 8 + 27 + 22 + 15 + 15 + 10 + 10 = 107 characters with their leading
         // blanks. At size 81 there is room for 80, so the text must end after glat, at 72, or
         // earlier, because glon would bring it to 87.
         c->dRadioFrequency = 1234567890.123;
         SetUnixTime(c, 1318509296.789);
         c->dLatitude = -33.86785;
         c->dLongitude = 151.20732;
         c->dAltitude = 58.2;
         c->dSpeed = 120.5;
       },
       nullptr},
      {"huge radio frequency", [](SVX_ChunkInfo* c) { c->dRadioFrequency = 1e300; }, nullptr},
      {"huge unix time", [](SVX_ChunkInfo* c) { SetUnixTime(c, 1.5e300); }, nullptr},
      {"huge position",
       [](SVX_ChunkInfo* c) {
         c->dLatitude = 1e250;
         c->dLongitude = -1e300;
         c->dAltitude = 1e300;
         c->dSpeed = -1.7e308;
       },
       nullptr},
      {"huge everything",
       [](SVX_ChunkInfo* c) {
         // The sample rate has to stay short even for this value, since the last check in the loop
         // wants it present at size 81. The other huge values take hundreds of digits, and once
         // one is left out, everything behind it must go too, or the text would not be a prefix of
         // the full one.
         c->dSampleRate = -1.7e308;
         c->dRadioFrequency = -1.7e308;
         SetUnixTime(c, 1.7e308);
         c->dLatitude = 1.7e308;
       },
       nullptr},
  };
  // These extra bytes lie behind the size given to the writer and keep their X unless it runs over
  // the end.
  constexpr int kGuard = 16;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    SVX_ChunkInfo ci = BaseRecord();
    c.set(&ci);
    const std::string full = ToText(ci);
    // A text of 80 characters or fewer fits every accepted size, so nothing would be cut and the
    // case would prove nothing.
    ASSERT_GT(full.size(), 80u);
    // The full text with its terminator needs full.size() + 1 bytes. Going one size further covers
    // the uncut text with a byte to spare.
    for (int size = 81; size <= static_cast<int>(full.size()) + 2; ++size) {
      SCOPED_TRACE(size);
      std::vector<char> buf(size + kGuard, 'X');
      ASSERT_EQ(ChunkInfoToText(buf.data(), size, &ci), 1);
      for (int i = size; i < size + kGuard; ++i) ASSERT_EQ(buf[i], 'X');
      // strnlen stops at the given size, so a missing terminator gives len == size and fails the
      // next check instead of reading on into the guard bytes.
      const size_t len = strnlen(buf.data(), size);
      ASSERT_LT(len, static_cast<size_t>(size));
      for (int i = static_cast<int>(len); i < size; ++i) ASSERT_EQ(buf[i], '\0');
      // Reading the buffer up to its zero is allowed here because the checks above have shown that
      // the zero lies inside it.
      ASSERT_EQ(full.compare(0, len, buf.data()), 0);
      // A cut is right only where the full text goes on with a blank. Ending at "rf=775" when the
      // full text has "rf=77500" would fail, as the next character is a digit.
      ASSERT_TRUE(len == full.size() || full[len] == ' ') << buf.data();
      ASSERT_GE(len, 3u + 1);  // "sr=" and at least one character always fit
    }
  }
}

// ---- ChunkInfoFromText -------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  std::function<void(SVX_ChunkInfo*)> expect;  // the fields the text sets
  const char* rest;                            // the text left where parsing stops
};

// Compares the seven parsed fields with a tolerance and all other bytes exactly.
void ExpectRecord(const SVX_ChunkInfo& got, const SVX_ChunkInfo& want) {
  EXPECT_DOUBLE_EQ(got.dSampleRate, want.dSampleRate);
  EXPECT_DOUBLE_EQ(got.dRadioFrequency, want.dRadioFrequency);
  // The time sits in the byte array xUnixTime, so it is read through GetUnixTime, and a
  // microsecond of difference is allowed.
  EXPECT_NEAR(GetUnixTime(&got), GetUnixTime(&want), 1e-6);
  EXPECT_DOUBLE_EQ(got.dLatitude, want.dLatitude);
  EXPECT_DOUBLE_EQ(got.dLongitude, want.dLongitude);
  EXPECT_DOUBLE_EQ(got.dAltitude, want.dAltitude);
  EXPECT_DOUBLE_EQ(got.dSpeed, want.dSpeed);
  // The wanted values are laid over a copy of the result. After that, memcmp can differ only in
  // bytes the parser had no business touching, and small rounding differences in the parsed fields
  // no longer matter.
  SVX_ChunkInfo rest = got;
  rest.dSampleRate = want.dSampleRate;
  rest.dRadioFrequency = want.dRadioFrequency;
  memcpy(rest.xUnixTime, want.xUnixTime, sizeof(rest.xUnixTime));
  rest.dLatitude = want.dLatitude;
  rest.dLongitude = want.dLongitude;
  rest.dAltitude = want.dAltitude;
  rest.dSpeed = want.dSpeed;
  EXPECT_EQ(memcmp(&rest, &want, sizeof(rest)), 0) << "a byte outside the parsed fields changed";
}

TEST(ChunkInfoFromText, ParsesItemsAndStopsAtWhatItDoesNotKnow) {
  // For rows that must leave the record exactly as BaseRecord made it.
  const auto none = [](SVX_ChunkInfo*) {};
  // Keywords are case-sensitive, and a keyword without a number leaves its field unchanged while
  // parsing goes on. Exponents are not read: "1e3" gives 1 and parsing stops at "e3". A line break
  // also stops it, while blanks and tabs are passed over.
  const ParseCase cases[] = {
      {"sr=48000 rf=77500",
       [](SVX_ChunkInfo* c) {
         c->dSampleRate = 48000;
         c->dRadioFrequency = 77500;
       },
       ""},
      {"sr=48000 xyz=5 rf=1", [](SVX_ChunkInfo* c) { c->dSampleRate = 48000; }, " xyz=5 rf=1"},
      {"sr=48000xyz=5 rf=1",
       [](SVX_ChunkInfo* c) {
         // No blank is needed after a number. The unknown item xyz=5 is passed over when it
         // follows the number directly or opens the text, but behind a blank, as in the row above,
         // it stops the parser.
         c->dSampleRate = 48000;
         c->dRadioFrequency = 1;
       },
       ""},
      {"sr= rf=2", [](SVX_ChunkInfo* c) { c->dRadioFrequency = 2; }, ""},
      {"rf=2 sr=", [](SVX_ChunkInfo* c) { c->dRadioFrequency = 2; }, ""},
      {"", none, ""},
      {" \tsr=8000", [](SVX_ChunkInfo* c) { c->dSampleRate = 8000; }, ""},
      {"sd=3600 sr=8000", [](SVX_ChunkInfo* c) { c->dSampleRate = 8000; }, ""},
      {"ut=1318509296.5", [](SVX_ChunkInfo* c) { SetUnixTime(c, 1318509296.5); }, ""},
      {"glat=52.5 glon=-13.25 masl=100 kmh=3.5",
       [](SVX_ChunkInfo* c) {
         c->dLatitude = 52.5;
         c->dLongitude = -13.25;
         c->dAltitude = 100;
         c->dSpeed = 3.5;
       },
       ""},
      {"xyz=5 sr=1", [](SVX_ChunkInfo* c) { c->dSampleRate = 1; }, ""},
      {"=7 sr=3", [](SVX_ChunkInfo* c) { c->dSampleRate = 3; }, ""},
      {"SR=1", none, "SR=1"},
      {"xyz rf=1", none, "xyz rf=1"},
      {"sr=1e3 rf=2", [](SVX_ChunkInfo* c) { c->dSampleRate = 1; }, "e3 rf=2"},
      {"sr=22050\nrf=2", [](SVX_ChunkInfo* c) { c->dSampleRate = 22050; }, "\nrf=2"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    SVX_ChunkInfo got = BaseRecord();
    SVX_ChunkInfo want = BaseRecord();
    c.expect(&want);
    // The parser moves this pointer, and its final place is compared with the rest the row
    // expects.
    const char* cursor = c.text;
    // The result is 1 in all rows, even for empty text or when nothing was recognised. A caller
    // who needs to know whether the whole text was used must look at the cursor.
    EXPECT_EQ(ChunkInfoFromText(&cursor, &got), 1);
    EXPECT_STREQ(cursor, c.rest);
    ExpectRecord(got, want);
  }
}

TEST(ChunkInfoFromText, RefusesMissingArguments) {
  SVX_ChunkInfo ci = BaseRecord();
  const SVX_ChunkInfo before = ci;
  const char* text = nullptr;
  EXPECT_EQ(ChunkInfoFromText(nullptr, &ci), 0);
  // A cursor that exists but points to no text is refused just like a missing cursor.
  EXPECT_EQ(ChunkInfoFromText(&text, &ci), 0);
  const char* valid = "sr=1";
  EXPECT_EQ(ChunkInfoFromText(&valid, nullptr), 0);
  // A refused call must not move the cursor.
  EXPECT_STREQ(valid, "sr=1");
  EXPECT_EQ(memcmp(&ci, &before, sizeof(ci)), 0);
}

TEST(ChunkInfoFromText, ReadsBackWhatTheWriterWrote) {
  SVX_ChunkInfo src = BaseRecord();
  // The values survive the writer's rounding: this one needs nine of the twelve significant
  // digits, the position has five decimals, and altitude and speed have one.
  src.dSampleRate = 48000.0625;
  src.dRadioFrequency = 14070000.5;
  SetUnixTime(&src, 1318509296.789);
  src.dLatitude = -33.86785;
  src.dLongitude = 151.20732;
  src.dAltitude = 58.5;
  src.dSpeed = 120.5;
  const std::string text = ToText(src);

  SVX_ChunkInfo got = BaseRecord();
  const char* cursor = text.c_str();
  ASSERT_EQ(ChunkInfoFromText(&cursor, &got), 1);
  // The parser must use up everything the writer produced, so neither side may know an item the
  // other lacks.
  EXPECT_EQ(*cursor, '\0');
  EXPECT_DOUBLE_EQ(got.dSampleRate, src.dSampleRate);
  EXPECT_NEAR(got.dRadioFrequency, src.dRadioFrequency, 1e-6);
  EXPECT_NEAR(GetUnixTime(&got), 1318509296.789, 1e-6);
  EXPECT_NEAR(got.dLatitude, src.dLatitude, 1e-9);
  EXPECT_NEAR(got.dLongitude, src.dLongitude, 1e-9);
  EXPECT_DOUBLE_EQ(got.dAltitude, src.dAltitude);
  EXPECT_DOUBLE_EQ(got.dSpeed, src.dSpeed);
}

// ---- MatchKeyword and ParseDecimal -------------------------------------------------------------

TEST(MatchKeyword, FindsTheFirstListedKeywordAfterBlanks) {
  // Each keyword ends with a zero byte and an empty keyword ends the list, which is the zero the
  // compiler adds to the literal. The index counts from 0 in list order. A digit from 0 to 7
  // directly after \0 would become part of the escape.
  constexpr char kList[] = "ab\0abc\0x=\0";
  const struct {
    const char* text;
    int index;
    // Without a match the cursor stays at 0, even when blanks came first, as in "  q". With a
    // match it stands behind the keyword, so for " \tx=1" it is 4.
    size_t stop;
  } cases[] = {
      {"abc", 0, 2},  // list order decides, not the longest match
      {"x=1", 2, 2},  {" \tx=1", 2, 4}, {"", -1, 0},     {"q", -1, 0},
      {"  q", -1, 0}, {"a", -1, 0},     {"\nx=", -1, 0}, {"X=", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    // "abc" matches "ab" and leaves the "c" unread, so a list that needs both must name the longer
    // keyword first.
    EXPECT_EQ(MatchKeyword(&cursor, kList), c.index);
    EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.stop);
  }
  const char* cursor = "ab";
  EXPECT_EQ(MatchKeyword(&cursor, ""), -1);  // an empty list
}

TEST(ParseDecimal, ReadsSignIntegerAndFraction) {
  const struct {
    const char* text;
    // A value of 7 means the fallback came back, which happens when there is no digit before the
    // point. The cursor moves all the same: ".5" gives 7 but stops at 2, and "-" gives 7 and stops
    // at 1.
    double value;
    size_t stop;
  } cases[] = {
      {"-0.25", -0.25, 5},
      {".5", 7, 2},
      {"12abc", 12, 2},
      {"1e3", 1, 1},
      {"  +42", 42, 5},
      {"\t-7.", -7, 4},
      {"-", 7, 1},
      {"", 7, 0},
      {"abc", 7, 0},
      {"009", 9, 3},
      {"3.14159 ", 3.14159, 7},
      {"123456789012", 123456789012.0, 12},
      {"-.5", 7, 3},
      {"5.x", 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    // No row has 7 as its parsed number, so the fallback cannot be mistaken for a result.
    EXPECT_NEAR(ParseDecimal(&cursor, 7), c.value, 1e-12);
    EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.stop);
  }
}

// ---- Calendar conversions ----------------------------------------------------------------------

struct DateTime {
  // Month and day count from 1, and seconds carry the fraction.
  int year, month, day, hour, minute;
  double seconds;
};

DateTime FromUnix(double t) {
  // An output that the conversion leaves unwritten stays at -1 and shows, because even a time
  // without a date is expected to give zeros.
  DateTime d{-1, -1, -1, -1, -1, -1};
  UnixSecondsToDateTime(t, &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.seconds);
  return d;
}

double ToUnix(const DateTime& d) {
  return DateTimeToUnixSeconds(d.year, d.month, d.day, d.hour, d.minute, d.seconds);
}

// As a macro it reports failures at the line of the calling test. It evaluates its arguments six
// times, so they must have no side effects, and an argument with commas outside parentheses, such
// as a braced DateTime, needs parentheses of its own.
#define EXPECT_DATE(got, want)                        \
  do {                                                \
    EXPECT_EQ((got).year, (want).year);               \
    EXPECT_EQ((got).month, (want).month);             \
    EXPECT_EQ((got).day, (want).day);                 \
    EXPECT_EQ((got).hour, (want).hour);               \
    EXPECT_EQ((got).minute, (want).minute);           \
    EXPECT_NEAR((got).seconds, (want).seconds, 1e-6); \
  } while (0)

TEST(Calendar, KnownDatesInBothDirections) {
  // The rows cover century years with a leap day (1600, 2000, 2400) and without one (1900, 2100),
  // the last second of a signed 32-bit count in 2038, and times before 1970. The last row is easy
  // to check by hand: 01:01 is 3600 + 60 = 3660.
  const struct {
    DateTime date;
    double t;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2000, 2, 29, 23, 59, 59.5}, 951868799.5},
      {{2100, 3, 1, 0, 0, 0}, 4107542400.0},
      {{1969, 12, 31, 0, 0, 0}, -86400},
      {{1582, 10, 15, 0, 0, 0}, -12219292800.0},
      {{1600, 2, 29, 0, 0, 0}, -11670998400.0},
      {{1900, 3, 1, 0, 0, 0}, -2203891200.0},
      {{1999, 12, 31, 23, 59, 59}, 946684799},
      {{2011, 10, 13, 12, 34, 56.789}, 1318509296.789},
      {{2038, 1, 19, 3, 14, 7}, 2147483647},
      {{2400, 2, 29, 0, 0, 0}, 13574563200.0},
      {{2400, 12, 31, 23, 59, 59}, 13601087999.0},
      {{1970, 1, 1, 1, 1, 0}, 3660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(ToUnix(c.date), c.t, 1e-6);
    EXPECT_DATE(FromUnix(c.t), c.date);
  }
}

bool IsGregorianLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12. February 1500 has 29 days with julian set and 28 without, as 1500
// divides by 4 and by 100 but not by 400.
int DaysInMonth(int y, int m, bool julian) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m != 2) return kDays[m - 1];
  return (julian ? y % 4 == 0 : IsGregorianLeap(y)) ? 29 : 28;
}

// Moves the date fields and leaves the time of day alone. It knows nothing of the ten dates
// missing in October 1582, so a caller that crosses them must step over them itself.
void NextDay(DateTime* d, bool julian) {
  if (++d->day > DaysInMonth(d->year, d->month, julian)) {
    d->day = 1;
    if (++d->month > 12) {
      d->month = 1;
      ++d->year;
    }
  }
}

// Every day from the first Gregorian day to the end of 2400, at a time of day that moves through
// the whole day: each converts to the next 86400 seconds and back to itself.
TEST(Calendar, EveryDayFrom1582To2400IsAnInversePair) {
  DateTime d{1582, 10, 15, 0, 0, 0};
  const double first_day = -12219292800.0;
  for (int n = 0; d.year <= 2400; ++n, NextDay(&d, false)) {
    // 9973 shares no factor with 86400, so the time of day repeats only after 86400 days, and the
    // nearly 300000 days here reach every second. The product passes the 32-bit range, hence
    // int64_t. For n = 9, 89757 % 86400 = 3357, which with the quarter second is 00:55:57.25.
    const double second_of_day = static_cast<double>(int64_t{n} * 9973 % 86400) + 0.25;
    d.hour = static_cast<int>(second_of_day) / 3600;
    d.minute = static_cast<int>(second_of_day) / 60 % 60;
    d.seconds = second_of_day - d.hour * 3600 - d.minute * 60;
    // The expected time comes from counting days alone, independent of the conversions under test.
    const double t = first_day + n * 86400.0 + second_of_day;
    ASSERT_NEAR(ToUnix(d), t, 1e-6) << d.year << "-" << d.month << "-" << d.day;
    const DateTime back = FromUnix(t);
    ASSERT_EQ(back.year, d.year) << t;
    ASSERT_EQ(back.month, d.month) << t;
    ASSERT_EQ(back.day, d.day) << t;
    ASSERT_EQ(back.hour, d.hour) << t;
    ASSERT_EQ(back.minute, d.minute) << t;
    ASSERT_NEAR(back.seconds, d.seconds, 1e-6) << t;
  }
}

// Whole seconds come back as whole hours, minutes and seconds, never as a minute less and
// 59.999... seconds.
TEST(Calendar, EverySecondOfADayKeepsItsMinute) {
  // The midnights of 1 January 1970, 13 October 2011, 31 December 2400 and 15 October 1582, so
  // that zero, large and negative times are covered.
  for (double midnight : {0.0, 1318464000.0, 13601001600.0, -12219292800.0}) {
    for (int s = 0; s < 86400; ++s) {
      const DateTime d = FromUnix(midnight + s);
      ASSERT_EQ(d.hour, s / 3600) << midnight + s;
      ASSERT_EQ(d.minute, s / 60 % 60) << midnight + s;
      // Exact comparison is right here: a double holds whole seconds of this size exactly, so 3661
      // must give 1, 1 and exactly 1.
      ASSERT_EQ(d.seconds, s % 60) << midnight + s;
    }
  }
}

// Before 15 October 1582 dates are Julian; the answer is always Gregorian.
TEST(Calendar, DatesBefore1582AreJulian) {
  // Both dates name the same day, so the two conversions are not inverses this far back. 4 October
  // 1582 is the day before the 15th, 86400 seconds less, and comes back as the 14th. The distance
  // is ten days there, six in 1066 and five in 1000.
  const struct {
    DateTime julian;
    DateTime gregorian;
    double t;
  } cases[] = {
      {{1582, 10, 4, 0, 0, 0}, {1582, 10, 14, 0, 0, 0}, -12219379200.0},
      {{1500, 2, 29, 6, 30, 0}, {1500, 3, 10, 6, 30, 0}, -14825894400.0 + 23400},
      {{1066, 10, 14, 0, 0, 0}, {1066, 10, 20, 0, 0, 0}, -28502236800.0},
      {{1000, 1, 1, 0, 0, 0}, {1000, 1, 6, 0, 0, 0}, -30609792000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(ToUnix(c.julian), c.t, 1e-6);
    EXPECT_DATE(FromUnix(c.t), c.gregorian);
  }
}

// The Julian calendar runs without a gap or overlap into the Gregorian one: every Julian day from
// the year 800 is 86400 seconds after the one before, and 4 October 1582 is followed by the 15th.
TEST(Calendar, JulianDaysRunIntoTheGregorianCalendar) {
  DateTime d{800, 1, 1, 0, 0, 0};
  double previous = ToUnix(d);
  for (;;) {
    // The one place where the date jumps: NextDay would give 5 October, a date that lies in the
    // gap between the calendars.
    if (d.year == 1582 && d.month == 10 && d.day == 4) {
      d.day = 15;
    } else {
      NextDay(&d, true);
    }
    const double t = ToUnix(d);
    ASSERT_EQ(t - previous, 86400.0) << d.year << "-" << d.month << "-" << d.day;
    previous = t;
    // The loop ends only after the step onto 15 October has been checked, which is the step where
    // the calendars meet.
    if (d.day == 15 && d.month == 10 && d.year == 1582) break;
  }
  // Equal steps alone would also pass if all times were shifted by the same amount. This fixed end
  // point ties the whole chain to the known value.
  EXPECT_EQ(previous, -12219292800.0);
}

TEST(Calendar, OutputsMayBeMissingAndOddTimesGiveNoDate) {
  // The call must cope with all outputs missing at once; below, some are given and the rest are
  // not.
  UnixSecondsToDateTime(951868799.5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int month = -1;
  double seconds = -1;
  UnixSecondsToDateTime(951868799.5, nullptr, &month, nullptr, nullptr, nullptr, &seconds);
  EXPECT_EQ(month, 2);
  EXPECT_NEAR(seconds, 59.5, 1e-6);

  // NAN and INFINITY are float constants, and a braced list in a range-for needs one element type,
  // so they are made double.
  for (double t : {double{NAN}, double{INFINITY}, -double{INFINITY}, 1e300, -1e300}) {
    SCOPED_TRACE(t);
    EXPECT_DATE(FromUnix(t), (DateTime{0, 0, 0, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace svx
