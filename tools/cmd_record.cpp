// `sonvexa record ID FILE.wav`: a reader of the stream that writes what it reads into a Broadcast
// Wave file, with every block's chunk info in a CSV file beside it (chunk_log.h). The header is
// brought up to date every two seconds, so that a recorder that is killed leaves a file that
// holds all but its last seconds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calendar.h"
#include "chunk_info.h"
#include "chunk_log.h"
#include "commands.h"
#include "os.h"
#include "table_view.h"
#include "terminal.h"
#include "thread.h"
#include "wav_file.h"

namespace svx::tools {

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kStride = 4;  // room for every channel count a stream can have
// Reads never wait inside the library: a read that waits keeps the channel count it saw when it
// began, so points written after a writer re-opened the stream with another count would come
// out with the old stride. Polling takes the stream's count afresh every time.
constexpr int32_t kPollMs = 10;
constexpr double kHeaderEverySeconds = 2.0;

struct Recording {
  LibraryBinding* b;
  const RecordOptions* o;
  FILE* say;  // messages: standard output, or standard error when the samples go there
  WavWriter wav;
  WavFormat format;
  ChunkLogWriter log;
  std::string log_path;
  bool started = false;
  int32_t channels = 0;           // the stream's
  std::vector<int32_t> selected;  // the stream's channels that go into the file, from 1
  double rate = 0;
  double full_scale = 1.0;
  int64_t target = -1;  // points wanted, -1: until stopped
  std::vector<float> block = std::vector<float>(static_cast<size_t>(kBlock) * kStride);
  std::string error;
  bool write_failed = false;  // the file itself could not be written
};

double NowUnixSeconds() {
  SVX_SystemTime t;
  os::GetUtcTime(&t);
  return DateTimeToUnixSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                               t.wSecond + t.wMilliseconds / 1000.0);
}

// The file's format and Broadcast Wave description, once the first block tells the stream's.
bool Start(Recording* r, const SVX_ChunkInfo& ci) {
  double entry_rate = 0;
  int32_t channels = 0;
  Binding_GetOutputParams(r->b, r->o->stream.c_str(), &entry_rate, &channels);
  if (channels < 1 || channels > 4) {
    r->error = "the stream has " + Channels(channels);
    return false;
  }
  r->channels = channels;
  if (r->o->channels.empty()) {
    for (int32_t c = 1; c <= channels; ++c) r->selected.push_back(c);
  } else if (!ParseChannelList(r->o->channels, channels, &r->selected, &r->error)) {
    r->error = "stream \"" + Printable(r->o->stream) + "\" has " + Channels(channels) + ": " + r->error;
    return false;
  }
  const bool rate_valid = (ci.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) && ci.dSampleRate > 0;
  r->rate = rate_valid ? ci.dSampleRate : entry_rate;
  if (!(r->rate >= 1 && r->rate < 4.0e9)) {
    r->error = "the stream's sample rate " + RateText(r->rate) + " cannot go into a WAV file";
    return false;
  }
  if (r->o->rate > 0 && std::lround(r->o->rate) != std::lround(r->rate)) {
    r->error = "stream \"" + Printable(r->o->stream) + "\" runs at " + RateText(r->rate) +
               " Hz, not the " + RateText(r->o->rate) + " Hz of --rate (sonvexa does not resample)";
    return false;
  }
  if (ci.dValueRange > 0) r->full_scale = ci.dValueRange;
  const bool timed = (ci.iValidity & SVX_CHUNK_VALID_TIME) != 0;
  const double first = timed ? GetUnixTime(&ci) : NowUnixSeconds();
  r->format.channels = static_cast<int32_t>(r->selected.size());
  r->format.rate = static_cast<uint32_t>(std::lround(r->rate));
  WavBext bext;
  StreamState state;
  std::string description = FindStream(r->o->stream, &state) ? state.description : "";
  bext.description = "Sonvexa stream \"" + r->o->stream + "\"" +
                     (description.empty() ? "" : ": " + description);
  bext.originator = "sonvexa record";
  const std::string utc = UtcText(first, 6);  // yyyy-mm-ddThh:mm:ss.ssssssZ
  bext.date = utc.substr(0, 10);
  bext.time = utc.substr(11, 8);
  // Points since midnight at the file's rate, as Broadcast Wave readers count them.
  const double midnight = std::floor(first / 86400.0) * 86400.0;
  bext.time_reference = static_cast<uint64_t>(std::llround((first - midnight) * r->format.rate));
  if (!WavCreate(r->o->file, r->format, &r->wav, &r->error, &bext)) {
    r->write_failed = true;
    return false;
  }
  if (!r->log_path.empty() && !ChunkLogCreate(r->log_path, &r->log, &r->error)) {
    r->write_failed = true;
    return false;
  }
  r->started = true;
  if (r->o->seconds > 0) r->target = std::llround(r->o->seconds * r->rate);
  fprintf(r->say, "First point at %s UTC (%s), %s Hz, %d of %s.\n", utc.c_str(),
          timed ? "the stream's time stamp" : "this computer's clock; the stream has no time stamps",
          RateText(r->rate).c_str(), static_cast<int>(r->selected.size()),
          Channels(channels).c_str());
  fflush(r->say);
  return true;
}

// Takes the points of one read (kStride floats each) into the file; false on an error that ends
// the recording.
bool Take(Recording* r, int32_t points, const SVX_ChunkInfo& ci) {
  if (!r->started) {
    if (!Start(r, ci)) return false;
  } else {
    double entry_rate = 0;
    int32_t channels = 0;
    Binding_GetOutputParams(r->b, r->o->stream.c_str(), &entry_rate, &channels);
    if (channels != r->channels) {
      r->error = "the stream changed from " + Channels(r->channels) + " to " + Channels(channels);
      return false;
    }
  }
  // The first read came before the length in points was known: keep only what is wanted.
  if (r->target >= 0 && points > r->target - static_cast<int64_t>(r->wav.frames)) {
    points = static_cast<int32_t>(r->target - static_cast<int64_t>(r->wav.frames));
  }
  if (points <= 0) return true;
  // A read for which the library has no stored record (validity 0) adds no line: the line
  // before covers it, moved on by the points between.
  if (r->log.file && ci.iValidity != 0) {
    SVX_ChunkInfo line = ci;
    line.nPointsInChunk = points;
    if (!ChunkLogAdd(&r->log, r->wav.frames, line, &r->error)) {
      r->write_failed = true;
      return false;
    }
  }
  // Packs kStride floats per point down to the chosen channels, in place (never ahead of the
  // point being read: the selection has at most kStride channels).
  float* p = r->block.data();
  const int32_t n = static_cast<int32_t>(r->selected.size());
  float pick[kStride];
  for (int32_t i = 0; i < points; ++i) {
    for (int32_t c = 0; c < n; ++c) pick[c] = p[i * kStride + r->selected[c] - 1];
    for (int32_t c = 0; c < n; ++c) p[i * n + c] = pick[c];
  }
  if (WavWrite(&r->wav, p, static_cast<size_t>(points), r->full_scale, &r->error)) return true;
  r->write_failed = true;
  return false;
}

int32_t Wanted(const Recording& r, int32_t most) {
  if (r.target < 0) return most;
  int64_t left = r.target - static_cast<int64_t>(r.wav.frames);
  return static_cast<int32_t>(left < 0 ? 0 : left < most ? left : most);
}

// Declares what is in the file so far, also on the disk itself.
bool Checkpoint(Recording* r) {
  if (!WavUpdateHeader(&r->wav, &r->error)) return false;
  if (r->log.file && !ChunkLogFlush(&r->log, &r->error)) return false;
  if (!r->wav.raw) os::SyncToDisk(r->wav.file);
  return true;
}

double Seconds(int64_t from) {
  int64_t f = os::PerformanceFrequency();
  return f > 0 ? static_cast<double>(os::PerformanceCounter() - from) / f : 0;
}

}  // namespace

int RunRecord(const RecordOptions& o) {
  Recording r;
  r.b = nullptr;
  r.o = &o;
  const bool to_stdout = o.file == "-";
  r.say = to_stdout ? stderr : stdout;
  WavEncoding encoding = WavEncoding::kFloat32;
  if (!ParseWavEncoding(o.pcm16 ? "s16" : o.format, &encoding)) {
    return UsageError("--format " + o.format + ": s16, s24 or f32");
  }
  if (!o.channels.empty()) {
    std::vector<int32_t> ignored;
    if (!ParseChannelList(o.channels, 4, &ignored, &r.error)) return UsageError(r.error);
  }
  r.format.encoding = encoding;
  if (!o.no_chunks) r.log_path = !o.chunks.empty() ? o.chunks : to_stdout ? "" : ChunkLogPath(o.file);
  StreamState state;
  if (!o.wait && !o.follow && !FindStream(o.stream, &state)) {
    return Fail("no stream \"" + Printable(o.stream) +
                "\" is open (see `sonvexa list`; --wait records one that starts later)");
  }
  bool probe_regular = false;
  if (!to_stdout) {
    // A path that cannot be written is reported before any waiting; the file is made again,
    // with the stream's format, when the first block arrives.
    WavWriter probe;
    if (!WavCreate(o.file, {encoding, 1, 48000}, &probe, &r.error)) return Fail(r.error);
    probe_regular = probe.regular;
    fclose(probe.file);
  } else {
    os::SetBinaryMode(stdout);
  }
  auto abandon = [&] {
    if (r.wav.file) {
      WavAbandon(&r.wav);
    } else if (probe_regular && !r.started) {
      remove(o.file.c_str());
    }
    if (r.log.file) {
      std::string ignored;
      ChunkLogClose(&r.log, &ignored);
      remove(r.log_path.c_str());
    }
  };
  LibraryBinding b;
  if (!LoadLibrary(o.library, &b)) {
    abandon();
    return 1;
  }
  r.b = &b;
  os::InstallStopHandler();
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  double rate = 0;
  int32_t h = Binding_OpenAudioInput(&b, o.stream.c_str(), "sonvexa record", -1.0, &rate, kStride,
                                     200, 0, &ci);
  if (h < 0) {
    std::string text = Binding_ErrorCodeToString(&b, h);
    Binding_Release(&b);
    abandon();
    return Fail("cannot open stream \"" + Printable(o.stream) +
                "\" for reading: " + OpenFailure(o.stream, h, text));
  }
  const bool progress = os::IsTerminal(stderr);
  fprintf(r.say, "Recording stream \"%s\" into %s (%s); %s.\n", Printable(o.stream).c_str(),
          to_stdout ? "standard output" : ("\"" + o.file + "\"").c_str(),
          WavEncodingName(encoding),
          o.follow ? "Ctrl+C ends it" : "it ends when the writer closes, or with Ctrl+C");
  fflush(r.say);

  bool failed = false;
  bool writer_seen = false;  // the end of a writer counts only after it was seen writing
  int64_t shown = -1;
  bool writer_open = true;  // as the last read that brought nothing told
  int64_t last_checkpoint = os::PerformanceCounter();
  while (!os::StopRequested() && !failed && Wanted(r, kBlock) != 0) {
    PrepareChunkInfo(&ci);
    int32_t got = Binding_ReadInputSamplePoints(&b, r.block.data(), Wanted(r, kBlock), kStride, 0,
                                                &ci, nullptr);
    // "Cannot read yet": the entry still has the channel count of the stream it held before,
    // one the ring cannot take; the writer's open sets the stream's own. It fills in no record:
    // as if the writer were still there.
    const bool state_known = got == 0;
    if (got == SVX_RESULT_CANNOT_READ_YET) got = 0;
    if (got < 0) {
      r.error = std::string("reading failed: ") + Binding_ErrorCodeToString(&b, got);
      failed = true;
    } else if (got > 0) {
      if (!writer_open) fprintf(stderr, "\nThe writer is back.\n");
      writer_seen = writer_open = true;
      if (!Take(&r, got, ci)) failed = true;
    } else {
      // A read that brought nothing says whether a writer has the stream open (closed, or its
      // program ended). Points it wrote before it went are read first.
      const bool open = !state_known || (ci.iValidity & SVX_CHUNK_WRITER_OPEN) != 0;
      if (open) writer_seen = true;
      if (!open && writer_seen && !o.follow) {
        PrepareChunkInfo(&ci);
        got = Binding_ReadInputSamplePoints(&b, r.block.data(), Wanted(r, kBlock), kStride, 0, &ci,
                                            nullptr);
        if (got > 0) {
          if (!Take(&r, got, ci)) failed = true;
          continue;
        }
        break;
      }
      // Followed across writers: say when the writer goes and when it comes back (a writer
      // that is back may have written nothing yet).
      if (r.started && open != writer_open) {
        writer_open = open;
        fprintf(stderr, open ? "\nThe writer is back.\n"
                             : "\nThe writer has gone; waiting for it (Ctrl+C ends).\n");
      }
      os::SleepMs(kPollMs);
    }
    if (r.started && !failed && Seconds(last_checkpoint) >= kHeaderEverySeconds) {
      last_checkpoint = os::PerformanceCounter();
      if (!Checkpoint(&r)) {
        r.write_failed = true;
        failed = true;
      }
    }
    if (progress && r.started && static_cast<int64_t>(r.wav.frames / 4096) != shown) {
      shown = static_cast<int64_t>(r.wav.frames / 4096);
      fprintf(stderr, "\r%.1f s, %llu points", r.wav.frames / r.rate,
              static_cast<unsigned long long>(r.wav.frames));
    }
  }
  // Stopped: what has arrived but fills no whole block still goes in, in ever smaller reads.
  for (int32_t size = kBlock / 2; size >= 1 && !failed; size /= 2) {
    while (!failed && Wanted(r, size) == size) {
      PrepareChunkInfo(&ci);
      int32_t got =
          Binding_ReadInputSamplePoints(&b, r.block.data(), size, kStride, 0, &ci, nullptr);
      if (got <= 0) break;
      if (!Take(&r, got, ci)) failed = true;
    }
  }
  if (progress) fprintf(stderr, "\n");
  Binding_CloseAudioInput(&b);
  Binding_Release(&b);

  if (r.write_failed) {
    bool removed = r.wav.regular;
    abandon();
    return Fail(r.error + (removed ? "; the incomplete file was removed" : ""));
  }
  if (!r.started) {
    abandon();
    if (failed) return Fail(r.error);
    return Fail("nothing arrived from stream \"" + Printable(o.stream) + "\"; no file written");
  }
  std::string error;
  bool log_ok = ChunkLogClose(&r.log, &error);
  if (failed) {
    // Whatever came before the failure is still a whole file, unless writing it was what failed.
    std::string finish_error;
    if (!WavFinish(&r.wav, &finish_error)) return Fail(r.error + "; " + finish_error);
    return Fail(r.error + "; " + (to_stdout ? "standard output" : "\"" + o.file + "\"") +
                " holds the " + std::to_string(r.wav.frames) + " points before that");
  }
  if (!WavFinish(&r.wav, &error)) {
    return Fail(error + (r.wav.regular ? "; the incomplete file was removed" : ""));
  }
  if (!log_ok) return Fail(error);
  fprintf(r.say, "Recorded %llu points (%.3f s, %s, %u Hz) into %s%s%s.\n",
          static_cast<unsigned long long>(r.wav.frames), r.wav.frames / r.rate,
          Channels(r.format.channels).c_str(), r.format.rate,
          to_stdout ? "standard output" : ("\"" + o.file + "\"").c_str(),
          r.log_path.empty() ? "" : ", chunk infos in ",
          r.log_path.empty() ? "" : ("\"" + r.log_path + "\"").c_str());
  return fflush(r.say) == 0 ? 0 : 1;
}

}  // namespace svx::tools
