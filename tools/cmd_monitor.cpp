// `sonvexa monitor [ID...]`: one line per stream (all open streams when no ID is given), fitting
// 80 columns for up to four channels: the points per second counted from the write position,
// the stream's rate, fill, the writer's overruns and the levels; below it, every reader's lag.
// Read from copies of the table and the buffer headers; nothing is written.
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "os.h"
#include "table_view.h"
#include "terminal.h"
#include "thread.h"

namespace svx::tools {

namespace {

constexpr int32_t kPollMs = 5;         // how often the write position is looked at
constexpr double kRateWindowS = 10.0;  // the points per second are fitted over this long
constexpr int kWidth = 80;

// The write position seen move, with the time it was first seen there: the points per second are
// the slope of a straight line fitted through these, so neither the writer's block size nor the
// moment of a look biases them.
struct RateTrack {
  int32_t last_index = -1;
  int32_t channels = 0;
  int64_t points = 0;                              // counted since the first look
  std::deque<std::pair<double, int64_t>> moves;    // (seconds, points)
  void Look(double t, int32_t index, int32_t n) {
    if (last_index >= 0 && n == channels) {
      int64_t d = PointsBetween(last_index, index, n);
      if (d > 0) {
        points += d;
        moves.emplace_back(t, points);
      }
    } else {
      moves.clear();
    }
    last_index = index;
    channels = n;
    while (!moves.empty() && moves.front().first < t - kRateWindowS) moves.pop_front();
  }
  // Points per second, or -1 before there is enough to fit.
  double Rate() const {
    if (moves.size() < 3 || moves.back().first - moves.front().first < 0.5) return -1;
    double n = static_cast<double>(moves.size()), st = 0, sp = 0;
    for (const auto& m : moves) {
      st += m.first;
      sp += static_cast<double>(m.second);
    }
    const double mt = st / n, mp = sp / n;
    double num = 0, den = 0;
    for (const auto& m : moves) {
      num += (m.first - mt) * (static_cast<double>(m.second) - mp);
      den += (m.first - mt) * (m.first - mt);
    }
    return den > 0 ? num / den : -1;
  }
};

std::string Level(float peak, int width) {
  double db = peak > 0 ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY;
  char text[16];
  if (std::isfinite(db)) {
    snprintf(text, sizeof(text), "%5.1f", db < -99.9 ? -99.9 : db > 99.9 ? 99.9 : db);
  } else {
    snprintf(text, sizeof(text), " -inf");
  }
  std::string out = text;
  const int bar = width - 8;  // " -12.5[###   ]" less the leading blank
  if (bar >= 3) {
    // The bar spans -60..0 dB of full scale.
    int filled = std::isfinite(db) ? static_cast<int>((db + 60.0) / 60.0 * bar + 0.5) : 0;
    filled = filled < 0 ? 0 : filled > bar ? bar : filled;
    out += "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "]";
  }
  return out;
}

std::string Pad(const std::string& s, size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// The stream's line, and a second one for the levels where they do not fit beside it.
std::vector<std::string> StreamLines(const StreamState& s, double measured, size_t id_width) {
  char rate[64];
  if (measured >= 0) {
    snprintf(rate, sizeof(rate), "%9.0f", measured);
  } else {
    snprintf(rate, sizeof(rate), "%9s", "...");
  }
  char text[128];
  snprintf(text, sizeof(text), " %s %s %9s %3d%% %8d", s.writer_open ? "writing" : "closed ", rate,
           RateText(s.rate).substr(0, 9).c_str(), static_cast<int>(s.fill_level * 100 / 255),
           static_cast<int>(s.overruns));
  std::string head = Pad(Printable(s.id), id_width) + text;
  const int shown = s.channels < 1 ? 0 : s.channels > 4 ? 4 : s.channels;
  std::vector<std::string> lines;
  int room = kWidth - 1 - static_cast<int>(head.size());
  if (shown > 0 && room / shown >= 6) {
    std::string line = head;
    for (int c = 0; c < shown; ++c) line += " " + Level(s.peaks[c], room / shown);
    lines.push_back(line);
  } else {
    lines.push_back(head);
    std::string levels = " ";
    for (int c = 0; c < shown; ++c) {
      levels += " ch" + std::to_string(c + 1) + " " + Level(s.peaks[c], (kWidth - 2) / shown - 4);
    }
    if (shown > 0) lines.push_back(levels);
  }
  for (const ReaderState& r : s.readers) {
    char lag[96];
    if (r.behind < 0) {
      snprintf(lag, sizeof(lag), "position unknown");
    } else if (s.rate > 0) {
      snprintf(lag, sizeof(lag), "%lld points = %.1f ms behind", static_cast<long long>(r.behind),
               r.behind * 1000.0 / s.rate);
    } else {
      snprintf(lag, sizeof(lag), "%lld points behind", static_cast<long long>(r.behind));
    }
    std::string name = Printable(r.name);
    if (name.size() > 30) name = name.substr(0, 29) + "~";
    lines.push_back("  reader \"" + name + "\" " + lag);
  }
  return lines;
}

std::string HeaderLine(size_t id_width) {
  return Pad("STREAM", id_width) + " STATE   POINTS/S   RATE Hz FILL OVERRUNS  LEVELS dBFS";
}

}  // namespace

int RunMonitor(const MonitorOptions& o) {
  auto table = std::make_unique<SVX_SourceTable>();
  std::vector<std::string> wanted = o.streams;
  if (!o.stream.empty()) wanted.insert(wanted.begin(), o.stream);
  auto pick = [&](std::vector<StreamState>* out) {
    out->clear();
    if (!ReadTable(table.get())) return;
    std::vector<StreamState> open = OpenStreams(*table);
    if (wanted.empty()) {
      *out = open;
      return;
    }
    for (const std::string& id : wanted) {
      for (const StreamState& s : open) {
        if (s.id == id) out->push_back(s);
      }
    }
  };
  std::vector<StreamState> streams;
  pick(&streams);
  for (const std::string& id : wanted) {
    bool found = false;
    for (const StreamState& s : streams) found = found || s.id == id;
    if (!found) return Fail("no stream \"" + Printable(id) + "\" is open (see `sonvexa list`)");
  }
  if (streams.empty()) return Fail("no streams are open (see `sonvexa list`)");
  os::InstallStopHandler();
  const bool redraw = os::IsTerminal(stdout) && os::EnableTerminalControl(stdout);
  const int64_t freq = os::PerformanceFrequency();
  const int64_t start = os::PerformanceCounter();
  auto now = [&] {
    return freq > 0 ? static_cast<double>(os::PerformanceCounter() - start) / freq : 0.0;
  };
  std::map<std::string, RateTrack> tracks;
  size_t id_width = 12;
  for (const StreamState& s : streams) {
    if (Printable(s.id).size() > id_width) id_width = Printable(s.id).size();
  }
  printf("%s\n", HeaderLine(id_width).c_str());
  int drawn = 0;  // lines of the last drawing, redrawn in place on a terminal
  double next_draw = o.interval_ms / 1000.0;
  for (;;) {
    // Between drawings only the buffers' write positions are looked at.
    while (!os::StopRequested() && now() < next_draw) {
      for (const StreamState& s : streams) {
        BufferHeader h;
        if (ReadBufferHeader(table->entries[s.entry], s.entry, &h)) {
          tracks[s.id].Look(now(), h.iWriteIndex, table->entries[s.entry].nChannelsPerSamplePoint);
        }
      }
      os::SleepMs(kPollMs);
    }
    if (os::StopRequested()) break;
    next_draw += o.interval_ms / 1000.0;
    pick(&streams);
    std::vector<std::string> lines;
    for (const StreamState& s : streams) {
      tracks[s.id].Look(now(), s.write_index, s.channels);
      for (const std::string& l : StreamLines(s, tracks[s.id].Rate(), id_width)) lines.push_back(l);
    }
    for (const std::string& id : wanted) {
      bool found = false;
      for (const StreamState& s : streams) found = found || s.id == id;
      if (!found) lines.push_back(Pad(Printable(id), id_width) + " no longer open anywhere");
    }
    if (redraw) {
      if (drawn > 0) printf("\x1b[%dA", drawn);
      for (const std::string& l : lines) printf("\r%s\x1b[K\n", l.c_str());
      // Lines of a longer drawing before are wiped.
      for (int k = static_cast<int>(lines.size()); k < drawn; ++k) printf("\x1b[K\n");
      if (static_cast<int>(lines.size()) < drawn) printf("\x1b[%dA", drawn - static_cast<int>(lines.size()));
      drawn = static_cast<int>(lines.size());
    } else {
      for (const std::string& l : lines) printf("%s\n", l.c_str());
    }
    if (fflush(stdout) != 0) return 1;
    if (streams.empty()) return 0;  // every stream watched has gone
    if (o.seconds > 0 && now() >= o.seconds) break;
  }
  return 0;
}

}  // namespace svx::tools
