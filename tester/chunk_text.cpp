// One-line text form of a ChunkInfo and the UTC calendar conversions behind xUnixTime.
#include "chunk_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chunk_info.h"

namespace svx {
namespace {

constexpr int kMinTextSize = 81;

// Index order is the order of the cases in ChunkInfoFromText.
constexpr char kKeywords[] = "sr=\0rf=\0ut=\0sd=\0glat=\0glon=\0masl=\0kmh=\0";
enum Key { kSr, kRf, kUt, kSd, kGlat, kGlon, kMasl, kKmh };

// Appends one whole item at *len, or nothing when it does not fit: a number cut short would parse
// back as a different value. False when the item was left out.
bool AppendItem(char* buf, int size, int* len, const char* format, double value) {
  int room = size - *len;
  int n = std::snprintf(buf + *len, static_cast<size_t>(room), format, value);
  if (n < 0 || n >= room) {
    std::memset(buf + *len, 0, static_cast<size_t>(room));
    return false;
  }
  *len += n;
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Below 2^53 seconds (about 285 million years) whole days are exact in a double.
constexpr double kMaxSeconds = 9.0e15;

// Splits x into whole units and the exact remainder in [0, unit).
double SplitOff(double x, double unit, double* rest) {
  double q = std::floor(x / unit);
  if (x - q * unit < 0) q -= 1;  // x / unit was rounded up to a whole number
  *rest = x - q * unit;
  return q;
}

}  // namespace

int ChunkInfoToText(char* buf, int size, const SVX_ChunkInfo* ci) {
  if (buf == nullptr || size < kMinTextSize || ci == nullptr) return 0;
  std::memset(buf, 0, static_cast<size_t>(size));
  int len = 0;
  // The text stays a run of whole leading items: the first that does not fit ends it.
  if (!AppendItem(buf, size, &len, "sr=%.12lg", ci->dSampleRate)) return 1;
  if (ci->dRadioFrequency != 0 && !AppendItem(buf, size, &len, " rf=%.12lf", ci->dRadioFrequency)) {
    return 1;
  }
  double unix_time = GetUnixTime(ci);
  if (unix_time > 0 && !AppendItem(buf, size, &len, " ut=%018.7lf", unix_time)) return 1;
  if (ci->dLatitude > SVX_NO_POSITION) {
    if (AppendItem(buf, size, &len, " glat=%.5lf", ci->dLatitude) &&
        AppendItem(buf, size, &len, " glon=%.5lf", ci->dLongitude) &&
        AppendItem(buf, size, &len, " masl=%.1lf", ci->dAltitude)) {
      AppendItem(buf, size, &len, " kmh=%.1lf", ci->dSpeed);
    }
  }
  return 1;
}

int ChunkInfoFromText(const char** cursor, SVX_ChunkInfo* ci) {
  if (cursor == nullptr || *cursor == nullptr || ci == nullptr) return 0;
  for (;;) {
    switch (MatchKeyword(cursor, kKeywords)) {
      case kSr:
        ci->dSampleRate = ParseDecimal(cursor, ci->dSampleRate);
        break;
      case kRf:
        ci->dRadioFrequency = ParseDecimal(cursor, ci->dRadioFrequency);
        break;
      case kUt:
        SetUnixTime(ci, ParseDecimal(cursor, GetUnixTime(ci)));
        break;
      case kSd:
        ParseDecimal(cursor, 0);  // a time of day: the record has no field for it
        break;
      case kGlat:
        ci->dLatitude = ParseDecimal(cursor, ci->dLatitude);
        break;
      case kGlon:
        ci->dLongitude = ParseDecimal(cursor, ci->dLongitude);
        break;
      case kMasl:
        ci->dAltitude = ParseDecimal(cursor, ci->dAltitude);
        break;
      case kKmh:
        ci->dSpeed = ParseDecimal(cursor, ci->dSpeed);
        break;
      default: {
        // An unknown key is skipped only when it starts right here, without a blank before it.
        const char* p = *cursor;
        while (*p >= 'a' && *p <= 'z') ++p;
        if (*p != '=') return 1;
        *cursor = p + 1;
        ParseDecimal(cursor, 0);
        break;
      }
    }
  }
}

int MatchKeyword(const char** cursor, const char* keywords) {
  if (cursor == nullptr || *cursor == nullptr || keywords == nullptr || **cursor == '\0') {
    return -1;
  }
  int index = 0;
  for (const char* kw = keywords; *kw != '\0'; kw += std::strlen(kw) + 1, ++index) {
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    const char* k = kw;
    while (*k != '\0' && *p == *k) ++p, ++k;
    if (*k == '\0') {
      *cursor = p;
      return index;
    }
  }
  return -1;
}

double ParseDecimal(const char** cursor, double def) {
  if (cursor == nullptr || *cursor == nullptr) return def;
  const char* p = *cursor;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  double value = 0;
  bool have_digit = false;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    have_digit = true;
  }
  if (*p == '.') {
    ++p;
    for (double w = 0.1; IsDigit(*p); ++p, w *= 0.1) value += (*p - '0') * w;
  }
  *cursor = p;
  if (!have_digit) return def;
  return negative ? -value : value;
}

double DateTimeToUnixSeconds(int year, int month, int day, int hour, int minute, double seconds) {
  // 64-bit so that no int32 argument can overflow the day count.
  int64_t y = month <= 2 ? int64_t{year} - 1 : year;
  int64_t m = month <= 2 ? int64_t{month} + 13 : int64_t{month} + 1;
  bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  int64_t b = gregorian ? y / 400 - y / 100 + y / 4 : (y + 4716) / 4 - 1181;
  int64_t mjd = 365 * y - 679004 + b + static_cast<int64_t>(std::trunc(30.6 * m)) + day;
  return static_cast<double>(mjd - 40587) * 86400.0 + hour * 3600.0 + minute * 60.0 + seconds;
}

void UnixSecondsToDateTime(double t, int* year, int* month, int* day, int* hour, int* minute,
                           double* seconds) {
  int out_year = 0, out_month = 0, out_day = 0, out_hour = 0, out_minute = 0;
  double out_seconds = 0;
  // NaN, infinities and times too far out for exact whole days give the date 0000-00-00.
  if (std::fabs(t) < kMaxSeconds) {
    // Whole days, hours and minutes are taken off exactly; carrying fractions of an hour instead
    // turns 01:01:00 into 01:00:59.99999999.
    double rest = 0;
    double days = SplitOff(t, 86400, &rest);
    double h = SplitOff(rest, 3600, &rest);
    double mi = SplitOff(rest, 60, &out_seconds);
    out_hour = static_cast<int>(h);
    out_minute = static_cast<int>(mi);

    // Julian Day Number, then Tantzen's Algorithm 199 (Gregorian), truncating divisions.
    int64_t jdn = static_cast<int64_t>(std::trunc(days + 2440587.5)) + 1;
    int64_t j = jdn - 1721119;
    int64_t q = (4 * j - 1) / 146097;
    j = 4 * j - 1 - 146097 * q;
    int64_t d = j / 4;
    int64_t yy = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * yy;
    d = (d + 4) / 4;
    int64_t mm = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * mm;
    out_day = static_cast<int>((d + 5) / 5);
    yy += 100 * q;
    if (mm < 10) {
      out_month = static_cast<int>(mm + 3);
    } else {
      out_month = static_cast<int>(mm - 9);
      yy += 1;
    }
    out_year = static_cast<int>(yy);
  }
  if (year != nullptr) *year = out_year;
  if (month != nullptr) *month = out_month;
  if (day != nullptr) *day = out_day;
  if (hour != nullptr) *hour = out_hour;
  if (minute != nullptr) *minute = out_minute;
  if (seconds != nullptr) *seconds = out_seconds;
}

}  // namespace svx
