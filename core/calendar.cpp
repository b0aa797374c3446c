// The UTC calendar behind xUnixTime.
#include "calendar.h"

#include <cmath>

namespace svx {
namespace {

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

void DayNumberToDate(int64_t days, int* year, int* month, int* day) {
  // Tantzen's Algorithm 199 from the Julian day number (days + 2440588) less 1721119, in
  // divisions truncating toward zero; 64-bit so that no day count can overflow.
  int64_t j = days + 719469;
  int64_t y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  int64_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  if (year != nullptr) *year = static_cast<int>(y);
  if (month != nullptr) *month = static_cast<int>(m);
  if (day != nullptr) *day = static_cast<int>(d);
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
    DayNumberToDate(static_cast<int64_t>(days), &out_year, &out_month, &out_day);
  }
  if (year != nullptr) *year = out_year;
  if (month != nullptr) *month = out_month;
  if (day != nullptr) *day = out_day;
  if (hour != nullptr) *hour = out_hour;
  if (minute != nullptr) *minute = out_minute;
  if (seconds != nullptr) *seconds = out_seconds;
}

}  // namespace svx
