// The UTC calendar: days since 1970-01-01 to Gregorian dates, dates and times to Unix seconds and
// back. One implementation for the client's time stamps and the panel's TS1 line.
#pragma once

#include <cstdint>

namespace svx {

// The Gregorian date of a day number (day 0 is 1970-01-01); any output may be null.
void DayNumberToDate(int64_t days, int* year, int* month, int* day);

// Seconds since 1970-01-01 00:00:00 UTC of a date and time.
double DateTimeToUnixSeconds(int year, int month, int day, int hour, int minute, double seconds);
// The Gregorian UTC date and time of t; any output may be null. A time that is not finite or too
// far out for exact whole days gives 0000-00-00 00:00:00.
void UnixSecondsToDateTime(double t, int* year, int* month, int* day, int* hour, int* minute,
                           double* seconds);

}  // namespace svx
