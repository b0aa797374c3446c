// `sonvexa monitor ID`: level per channel, fill level and points per second of one stream, from
// copies of the table and the buffer header taken a few times a second.
#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "os.h"
#include "table_view.h"
#include "terminal.h"
#include "thread.h"

namespace svx::tools {

namespace {

constexpr int kBarWidth = 20;

std::string Meter(float peak) {
  double db = peak > 0 ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY;
  // The bar spans -60..0 dB of full scale.
  int filled = std::isfinite(db) ? static_cast<int>((db + 60.0) / 60.0 * kBarWidth + 0.5) : 0;
  if (filled < 0) filled = 0;
  if (filled > kBarWidth) filled = kBarWidth;
  char text[64];
  if (std::isfinite(db)) {
    snprintf(text, sizeof(text), "%6.1f dB ", db < -99.9 ? -99.9 : db);
  } else {
    snprintf(text, sizeof(text), "  -inf dB ");
  }
  return std::string(text) + "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') +
         "]";
}

}  // namespace

int RunMonitor(const MonitorOptions& o) {
  StreamState s;
  if (!FindStream(o.stream, &s)) {
    return Fail("no stream \"" + Printable(o.stream) + "\" is open (see `sonvexa list`)");
  }
  os::InstallStopHandler();
  const bool terminal = os::IsTerminal(stdout);
  const int64_t freq = os::PerformanceFrequency();
  const int64_t start = os::PerformanceCounter();
  int64_t last_time = start;
  int32_t last_index = s.write_index;
  bool first = true;
  size_t last_width = 0;
  while (!os::StopRequested()) {
    os::SleepMs(o.interval_ms);
    StreamState now;
    if (!FindStream(o.stream, &now)) {
      if (terminal) printf("\n");
      printf("stream \"%s\" is no longer open anywhere\n", Printable(o.stream).c_str());
      return 0;
    }
    const int64_t t = os::PerformanceCounter();
    const double dt = freq > 0 ? static_cast<double>(t - last_time) / freq : 0;
    const int64_t points = PointsBetween(last_index, now.write_index, now.channels);
    const double rate = dt > 0 && points >= 0 && !first ? points / dt : 0;
    first = false;
    last_time = t;
    last_index = now.write_index;

    std::string line = "\"" + Printable(now.id) + "\" " + (now.writer_open ? "writing" : "closed ");
    int shown = now.channels < 1 ? 0 : now.channels > 4 ? 4 : now.channels;
    for (int c = 0; c < shown; ++c) line += "  ch" + std::to_string(c) + " " + Meter(now.peaks[c]);
    char tail[96];
    snprintf(tail, sizeof(tail), "  fill %3d%%  %8.0f points/s  %zu readers",
             now.fill_level * 100 / 255, rate, now.readers.size());
    line += tail;
    if (terminal) {
      // One line, redrawn in place; blanks wipe what a longer line left.
      size_t width = line.size();
      if (width < last_width) line += std::string(last_width - width, ' ');
      last_width = width;
      printf("\r%s", line.c_str());
    } else {
      printf("%s\n", line.c_str());
    }
    if (fflush(stdout) != 0) return 1;
    if (o.seconds > 0 && freq > 0 && static_cast<double>(t - start) / freq >= o.seconds) break;
  }
  if (terminal) printf("\n");
  return 0;
}

}  // namespace svx::tools
