/*
 * Writes a recording's chunk records to a CSV text file, reads them back, and works out the record
 * for any sample point from the entries read. On the writing side one ChunkLogWriter carries the
 * open file from create through add and flush to close, and adding needs a create that succeeded.
 * Reading turns each line into an entry in ascending point order, which the binary search of the
 * lookup relies on. Failures come back as false with a message in *error, except in the lookup,
 * where false only means that no entry comes early enough.
 */
#include "chunk_log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "calendar.h"
#include "chunk_info.h"

namespace svx::tools {

namespace {

// The order here must match the order in which ChunkLogAdd prints its values; the reader goes by
// name, so renaming a column also means changing ChunkLogRead.
const char* const kColumns =
    "point,points,total_points,sample_rate,validity,unix_time,utc,relative_time,"
    "radio_frequency,value_range,latitude,longitude,altitude,speed";

// Reads errno, so it has to run before any other call that could change it.
std::string SystemError(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + strerror(errno);
}

// There is no quoting: every comma splits. "a,,b" gives three cells, and an empty line gives one
// empty cell.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      // Carriage returns are dropped, so a file with CRLF line ends gives the same last cell.
      out.back() += c;
    }
  }
  return out;
}

bool Number(const std::string& s, double* v) {
  // Leaves *v untouched, so an optional column that is absent or empty keeps the value its field
  // already had.
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *v = strtod(s.c_str(), &end);
  // The whole cell must be a number: "12x", out-of-range values, "inf" and "nan" all fail.
  return end && *end == 0 && errno == 0 && std::isfinite(*v);
}

}  // namespace

std::string ChunkLogPath(const std::string& wav_path) {
  const size_t n = wav_path.size();
  // A name that is nothing but ".wav" counts as having no extension and becomes ".wav.chunks.csv".
  if (n > 4) {
    std::string ext = wav_path.substr(n - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext == ".wav") return wav_path.substr(0, n - 4) + ".chunks.csv";
  }
  return wav_path + ".chunks.csv";
}

std::string UtcText(double t, int decimals) {
  // Whole seconds apart from their fraction, rounded once, so 59.9999996 never prints as 60.
  double scale = std::pow(10.0, decimals);
  // Floor rather than truncation keeps the fraction non-negative before 1970: -0.25 becomes second
  // -1 and fraction 0.75.
  double whole = std::floor(t);
  double frac = std::nearbyint((t - whole) * scale);
  // With 0 decimals the scale is 1, so 12.7 gives a fraction of 1 and carries to second 13.
  if (frac >= scale) {
    whole += 1;
    frac = 0;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0;
  // The extra quarter second keeps the conversion clear of the second's edge, where a tiny error
  // would make the cast to int below print the second before.
  UnixSecondsToDateTime(whole + 0.25, &year, &month, &day, &hour, &minute, &seconds);
  char text[64];
  if (decimals > 0) {
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%0*.0fZ", year, month, day, hour,
             minute, static_cast<int>(seconds), decimals, frac);
  } else {
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
             static_cast<int>(seconds));
  }
  return text;
}

bool ChunkLogCreate(const std::string& path, ChunkLogWriter* w, std::string* error) {
  *w = ChunkLogWriter{};
  w->path = path;
  w->file = fopen(path.c_str(), "w");
  if (!w->file || fprintf(w->file, "%s\n", kColumns) < 0) {
    *error = SystemError("cannot create", path);
    if (w->file) fclose(w->file);
    w->file = nullptr;
    return false;
  }
  return true;
}

bool ChunkLogAdd(ChunkLogWriter* w, uint64_t point, const SVX_ChunkInfo& ci, std::string* error) {
  const double t = GetUnixTime(&ci);
  const bool timed = (ci.iValidity & SVX_CHUNK_VALID_TIME) && std::isfinite(t);
  int n = fprintf(w->file, "%llu,%d,%lld,%.9g,%X,", static_cast<unsigned long long>(point),
                  static_cast<int>(ci.nPointsInChunk), static_cast<long long>(ci.nTotalPoints),
                  ci.dSampleRate, static_cast<unsigned>(ci.iValidity));
  if (n >= 0) {
    // Without a time, three empty cells keep the later values under their headings.
    n = timed ? fprintf(w->file, "%.6f,%s,%.9f,", t, UtcText(t).c_str(), ci.dRelativeTime)
              : fprintf(w->file, ",,,");
  }
  if (n >= 0) {
    n = fprintf(w->file, "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", ci.dRadioFrequency, ci.dValueRange,
                ci.dLatitude, ci.dLongitude, ci.dAltitude, ci.dSpeed);
  }
  if (n < 0) *error = SystemError("cannot write", w->path);
  return n >= 0;
}

bool ChunkLogFlush(ChunkLogWriter* w, std::string* error) {
  if (fflush(w->file) == 0) return true;
  *error = SystemError("cannot write", w->path);
  return false;
}

bool ChunkLogClose(ChunkLogWriter* w, std::string* error) {
  if (!w->file) return true;
  bool ok = fflush(w->file) == 0;
  // fclose stands first so that the file is closed even when the flush failed.
  ok = fclose(w->file) == 0 && ok;
  w->file = nullptr;
  if (!ok) *error = SystemError("cannot write", w->path);
  return ok;
}

bool ChunkLogRead(const std::string& path, std::vector<ChunkLogEntry>* entries,
                  std::string* error) {
  entries->clear();
  std::ifstream in(path);
  if (!in) {
    *error = SystemError("cannot open", path);
    return false;
  }
  std::string line;
  std::map<std::string, size_t> column;
  if (std::getline(in, line)) {
    std::vector<std::string> names = SplitCsv(line);
    for (size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
  }
  // An empty file has no columns and so fails here on "point".
  for (const char* need : {"point", "total_points", "sample_rate", "validity"}) {
    if (!column.count(need)) {
      *error = "\"" + path + "\" is not a chunk-info file: no column \"" + need + "\"";
      return false;
    }
  }
  size_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line == "\r") continue;
    std::vector<std::string> cells = SplitCsv(line);
    auto cell = [&](const char* name) -> std::string {
      auto it = column.find(name);
      return it != column.end() && it->second < cells.size() ? cells[it->second] : "";
    };
    auto bad = [&](const char* what) {
      *error = "\"" + path + "\" line " + std::to_string(number) + ": " + what;
      return false;
    };
    ChunkLogEntry e;
    PrepareChunkInfo(&e.info);
    double v = 0;
    // The limit lies just below 2^53, up to which a double holds every whole number exactly.
    if (!Number(cell("point"), &v) || v < 0 || v > 9.0e15) return bad("no point");
    e.point = static_cast<uint64_t>(v);
    // Equal points pass; ChunkInfoAt then picks the later of them.
    if (!entries->empty() && e.point < entries->back().point) return bad("points go backwards");
    if (!Number(cell("total_points"), &v) || std::fabs(v) > 9.0e18) return bad("no total_points");
    e.info.nTotalPoints = static_cast<int64_t>(v);
    if (!Number(cell("sample_rate"), &e.info.dSampleRate)) return bad("no sample_rate");
    char* end = nullptr;
    const std::string validity = cell("validity");
    unsigned long bits = strtoul(validity.c_str(), &end, 16);
    // unsigned long may have 64 bits, so the range is checked before the cast to 32.
    if (validity.empty() || *end != 0 || bits > 0xFFFFFFFFul) return bad("no validity");
    e.info.iValidity = static_cast<uint32_t>(bits);
    if (Number(cell("points"), &v) && v >= 0 && v < 2.0e9) {
      e.info.nPointsInChunk = static_cast<int32_t>(v);
    }
    if (e.info.iValidity & SVX_CHUNK_VALID_TIME) {
      if (!Number(cell("unix_time"), &v)) return bad("times marked valid, but no unix_time");
      SetUnixTime(&e.info, v);
      Number(cell("relative_time"), &e.info.dRelativeTime);
    }
    Number(cell("radio_frequency"), &e.info.dRadioFrequency);
    Number(cell("value_range"), &e.info.dValueRange);
    Number(cell("latitude"), &e.info.dLatitude);
    Number(cell("longitude"), &e.info.dLongitude);
    Number(cell("altitude"), &e.info.dAltitude);
    Number(cell("speed"), &e.info.dSpeed);
    entries->push_back(e);
  }
  return true;
}

bool ChunkInfoAt(const std::vector<ChunkLogEntry>& entries, uint64_t point, SVX_ChunkInfo* ci) {
  // The last entry at or before the point.
  size_t lo = 0, hi = entries.size();
  // Entries before lo are at or before the point, those from hi on are after it. With entries at
  // 0, 1024 and 2048, point 1500 ends with lo = 2, so entry 1 is used with an offset of 476.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (entries[mid].point <= point) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return false;
  const ChunkLogEntry& e = entries[lo - 1];
  *ci = e.info;
  const uint64_t offset = point - e.point;
  ci->nTotalPoints += static_cast<int64_t>(offset);
  // The counter moves on in any case, the times only when they are valid and the rate can divide:
  // 476 points at 48000 Hz add about 0.0099 s.
  if ((ci->iValidity & SVX_CHUNK_VALID_TIME) && ci->dSampleRate > 0) {
    const double dt = static_cast<double>(offset) / ci->dSampleRate;
    ci->dRelativeTime += dt;
    SetUnixTime(ci, GetUnixTime(ci) + dt);
  }
  return true;
}

}  // namespace svx::tools
