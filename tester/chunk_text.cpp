// One-line text form of a ChunkInfo.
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

}  // namespace svx
