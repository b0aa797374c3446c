// `sonvexa tone` and `sonvexa play`: a writer paced by the clock, so that readers get the stream
// in real time, with a ChunkInfo that carries the rate, the counters and UTC time stamps.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

#include "chunk_info.h"
#include "chunk_log.h"
#include "chunk_text.h"
#include "commands.h"
#include "os.h"
#include "terminal.h"
#include "thread.h"
#include "wav_file.h"

namespace svx::tools {

namespace {

constexpr int32_t kWriteTimeoutMs = 500;
constexpr double kTwoPi = 6.283185307179586;

// Fills up to `points` sample points; returns how many (0: the source has ended), or -1 after an
// error that it has reported.
using Source = std::function<int32_t(float* samples, int32_t points)>;

double NowUnixSeconds() {
  SVX_SystemTime t;
  os::GetUtcTime(&t);
  return DateTimeToUnixSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                               t.wSecond + t.wMilliseconds / 1000.0);
}

// Seconds since `start` on the performance counter.
double Elapsed(int64_t start) {
  int64_t f = os::PerformanceFrequency();
  return f > 0 ? static_cast<double>(os::PerformanceCounter() - start) / f : 0;
}

// Sleeps until `due` seconds after `start`, in short steps so that Ctrl+C is seen; false when
// stopped.
bool WaitUntil(int64_t start, double due) {
  for (;;) {
    if (os::StopRequested()) return false;
    double left = due - Elapsed(start);
    if (left <= 0) return true;
    os::SleepMs(left > 0.05 ? 50 : static_cast<int32_t>(left * 1000.0) + 1);
  }
}

// With `log`, every block carries the recorded chunk info of its first point (its counters and
// time stamps moved on from the line before it), else one made from the start time and `rate`.
int WriteStream(const WriteOptions& o, const std::string& description, double rate,
                int32_t channels, int64_t total, const Source& source,
                const std::vector<ChunkLogEntry>* log = nullptr) {
  if (!(rate > 0) || !std::isfinite(rate)) {
    char hz[32];
    snprintf(hz, sizeof(hz), "%g", rate);
    return Fail(std::string("a sample rate of ") + hz + " Hz cannot be paced");
  }
  if (o.block < 1 || o.block > 65536) return Fail("a block has 1..65536 points");
  LibraryBinding b;
  if (!LoadLibrary(o.library, &b)) return 1;
  os::InstallStopHandler();
  int32_t h =
      Binding_OpenAudioOutput(&b, o.stream.c_str(), description.c_str(), rate, channels, 500, 0);
  if (h < 0) {
    std::string text = Binding_ErrorCodeToString(&b, h);
    Binding_Release(&b);
    char hz[32];
    snprintf(hz, sizeof(hz), "%g", rate);
    return Fail("cannot open stream \"" + Printable(o.stream) + "\" for writing with " +
                Channels(channels) + " at " + hz + " Hz: " + OpenFailure(o.stream, h, text));
  }
  printf("Writing stream \"%s\": %s; Ctrl+C ends it.\n", Printable(o.stream).c_str(),
         description.c_str());
  fflush(stdout);

  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  ci.dSampleRate = rate;
  ci.iValidity = SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_VALID_TIME;
  ci.nChannelsPerPoint = channels;
  ci.dValueRange = 1.0;
  const double unix_start = NowUnixSeconds();
  std::vector<float> block(static_cast<size_t>(o.block) * channels);
  const int64_t start = os::PerformanceCounter();
  int64_t written = 0;
  int code = 0;
  double behind_reset = 0;  // seconds the schedule was moved on after the writer fell behind
  while (total < 0 || written < total) {
    int32_t want = o.block;
    if (total >= 0 && total - written < want) want = static_cast<int32_t>(total - written);
    int32_t got = source(block.data(), want);
    if (got < 0) {
      code = 1;
      break;
    }
    if (got == 0) break;
    // Block k goes out when its first point is due; a writer held back by slow readers for
    // more than a second starts a new schedule instead of rushing to catch up.
    double due = written / rate + behind_reset;
    if (Elapsed(start) - due > 1.0) behind_reset += Elapsed(start) - due;
    if (!WaitUntil(start, written / rate + behind_reset)) break;
    if (!log || !ChunkInfoAt(*log, static_cast<uint64_t>(written), &ci)) {
      ci.nTotalPoints = written;
      ci.dRelativeTime = written / rate;
      SetUnixTime(&ci, unix_start + written / rate);
    }
    ci.nPointsInChunk = got;
    ci.nChannelsPerPoint = channels;
    int32_t r;
    do {
      r = Binding_WriteOutputSamplePoints(&b, block.data(), got, channels, kWriteTimeoutMs, &ci,
                                          nullptr);
    } while (r == SVX_RESULT_CANNOT_WRITE_YET && !os::StopRequested());
    if (r == SVX_RESULT_CANNOT_WRITE_YET) break;  // stopped while a reader held us back
    if (r < 0) {
      code = Fail(std::string("writing failed: ") + Binding_ErrorCodeToString(&b, r));
      break;
    }
    written += got;
  }
  // The stream lasts as long as its points: the last block's time runs out before the close.
  if (code == 0) WaitUntil(start, written / rate + behind_reset);
  const double took = Elapsed(start);
  Binding_CloseAudioOutput(&b);
  Binding_Release(&b);
  printf("Wrote %lld points (%.3f s) in %.3f s.\n", static_cast<long long>(written), written / rate,
         took);
  fflush(stdout);
  return code;
}

}  // namespace

int RunTone(const WriteOptions& o) {
  if (!(o.freq >= 0) || !std::isfinite(o.freq)) return Fail("the frequency must be 0 or more");
  if (!(o.amplitude >= 0 && o.amplitude <= 1)) return Fail("the amplitude must lie in 0..1");
  int64_t total = o.seconds > 0 ? std::llround(o.seconds * o.rate) : -1;
  int64_t k = 0;
  const double step = kTwoPi * o.freq / o.rate;
  Source tone = [&](float* s, int32_t points) {
    for (int32_t i = 0; i < points; ++i, ++k) {
      // From the point's number, so that the phase never drifts over a long run.
      float v = static_cast<float>(o.amplitude * std::sin(std::fmod(k * step, kTwoPi)));
      for (int32_t c = 0; c < o.channels; ++c) s[i * o.channels + c] = v;
    }
    return points;
  };
  char description[80];
  snprintf(description, sizeof(description), "sonvexa tone %g Hz", o.freq);
  return WriteStream(o, description, o.rate, o.channels, total, tone);
}

int RunPlay(const WriteOptions& o) {
  WavReader wav;
  std::string error;
  const bool from_stdin = o.file == "-";
  if (from_stdin) {
    // Raw samples carry no header: their encoding, rate and channels come from the options.
    WavFormat raw;
    if (o.format.empty() || !ParseWavEncoding(o.format, &raw.encoding)) {
      return UsageError("play - reads raw samples: --format s16, s24 or f32 says which");
    }
    char* end = nullptr;
    long n = o.select.empty() ? 0 : strtol(o.select.c_str(), &end, 10);
    if (o.select.empty() || *end != 0 || n < 1 || n > 4) {
      return UsageError("play - reads raw samples: --channels 1..4 says how many each point has");
    }
    if (!(o.rate > 0) || o.rate >= 4.0e9) {
      return UsageError("play - reads raw samples: --rate says their sample rate");
    }
    raw.channels = static_cast<int32_t>(n);
    raw.rate = static_cast<uint32_t>(std::lround(o.rate));
    os::SetBinaryMode(stdin);
    WavOpenStdin(raw, &wav);
  } else {
    if (!WavOpen(o.file, &wav, &error)) return Fail(error);
    if (o.rate > 0 && std::lround(o.rate) != static_cast<long>(wav.format.rate)) {
      WavClose(&wav);
      return Fail("\"" + o.file + "\" has " + std::to_string(wav.format.rate) + " Hz, not the " +
                  RateText(o.rate) + " Hz of --rate (sonvexa does not resample)");
    }
  }
  // The file's channels that go into the stream.
  std::vector<int32_t> selected;
  if (!from_stdin && !o.select.empty()) {
    if (!ParseChannelList(o.select, wav.format.channels, &selected, &error)) {
      WavClose(&wav);
      return Fail("\"" + o.file + "\" has " + Channels(wav.format.channels) + ": " + error);
    }
  } else {
    for (int32_t c = 1; c <= wav.format.channels; ++c) selected.push_back(c);
  }
  std::vector<ChunkLogEntry> log;
  if (o.chunks == "auto" && from_stdin) {
    return UsageError("--chunks looks beside a file; with - give the file: --chunks-from PATH");
  }
  double rate = from_stdin ? o.rate : wav.format.rate;
  if (!o.chunks.empty()) {
    const std::string path = o.chunks == "auto" ? ChunkLogPath(o.file) : o.chunks;
    if (!ChunkLogRead(path, &log, &error)) {
      WavClose(&wav);
      return Fail(error);
    }
    // The recorded (calibrated) rate paces the stream and is the one readers are told.
    if (!log.empty() && (log[0].info.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) &&
        log[0].info.dSampleRate > 0) {
      rate = log[0].info.dSampleRate;
    }
  }
  int64_t total = from_stdin ? -1 : static_cast<int64_t>(wav.frames);
  if (o.seconds > 0) {
    int64_t limit = std::llround(o.seconds * rate);
    if (total < 0 || limit < total) total = limit;
  }
  const int32_t file_channels = wav.format.channels;
  const int32_t channels = static_cast<int32_t>(selected.size());
  std::vector<float> all;
  Source file = [&](float* s, int32_t points) {
    bool ok = true;
    all.resize(static_cast<size_t>(points) * file_channels);
    size_t got = WavRead(&wav, all.data(), static_cast<size_t>(points), &ok, &error);
    if (!ok) {
      Fail((from_stdin ? std::string("standard input") : "\"" + o.file + "\"") + ": " + error);
      return -1;
    }
    for (size_t i = 0; i < got; ++i) {
      for (int32_t c = 0; c < channels; ++c) {
        s[i * channels + c] = all[i * file_channels + selected[c] - 1];
      }
    }
    return static_cast<int32_t>(got);
  };
  std::string name = from_stdin ? "standard input" : o.file;
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  int code = WriteStream(o, "sonvexa play " + name.substr(0, 60), rate, channels, total, file,
                         log.empty() ? nullptr : &log);
  WavClose(&wav);
  return code;
}

}  // namespace svx::tools
