// `sonvexa record ID FILE.wav`: a reader of the stream that writes what it reads into a WAV file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chunk_info.h"
#include "commands.h"
#include "os.h"
#include "table_view.h"
#include "terminal.h"
#include "wav_file.h"

namespace svx::tools {

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kStride = 4;  // room for every channel count a stream can have
// Reads never wait inside the library: a read that waits keeps the channel count it saw when it
// began, so points written after a writer re-opened the stream with another count would come
// out with the old stride. Polling takes the stream's count afresh every time.
constexpr int32_t kPollMs = 10;

struct Recording {
  LibraryBinding* b;
  const RecordOptions* o;
  WavWriter wav;
  bool started = false;
  int32_t channels = 0;
  double rate = 0;
  double full_scale = 1.0;
  int64_t target = -1;  // points wanted, -1: until stopped
  std::vector<float> block = std::vector<float>(static_cast<size_t>(kBlock) * kStride);
  std::string error;
  bool write_failed = false;  // the file itself could not be written
};

// Takes the points of one read (kStride floats each) into the file; false on an error that ends
// the recording.
bool Take(Recording* r, int32_t points, const SVX_ChunkInfo& ci) {
  if (!r->started) {
    double entry_rate = 0;
    int32_t channels = 0;
    Binding_GetOutputParams(r->b, r->o->stream.c_str(), &entry_rate, &channels);
    if (channels < 1 || channels > 4) {
      r->error = "the stream has " + std::to_string(channels) + " channels";
      return false;
    }
    r->channels = channels;
    r->rate = (ci.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) && ci.dSampleRate > 0 ? ci.dSampleRate
                                                                                 : entry_rate;
    if (!(r->rate >= 1 && r->rate < 4.0e9)) {
      r->error =
          "the stream's sample rate " + std::to_string(r->rate) + " cannot go into a WAV file";
      return false;
    }
    if (ci.dValueRange > 0) r->full_scale = ci.dValueRange;
    // The file was made before the stream's format was known; its header is written again,
    // with the same size, when the recording ends.
    r->wav.format.channels = channels;
    r->wav.format.rate = static_cast<uint32_t>(std::lround(r->rate));
    r->started = true;
    if (r->o->seconds > 0) r->target = std::llround(r->o->seconds * r->rate);
  } else {
    double entry_rate = 0;
    int32_t channels = 0;
    Binding_GetOutputParams(r->b, r->o->stream.c_str(), &entry_rate, &channels);
    if (channels != r->channels) {
      r->error = "the stream changed from " + std::to_string(r->channels) + " to " +
                 std::to_string(channels) + " channels";
      return false;
    }
  }
  // The first read came before the length in points was known: keep only what is wanted.
  if (r->target >= 0 && points > r->target - static_cast<int64_t>(r->wav.frames)) {
    points = static_cast<int32_t>(r->target - static_cast<int64_t>(r->wav.frames));
  }
  // Packs kStride floats per point down to the stream's channels, in place.
  float* p = r->block.data();
  for (int32_t i = 0; i < points; ++i) {
    for (int32_t c = 0; c < r->channels; ++c) p[i * r->channels + c] = p[i * kStride + c];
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

}  // namespace

int RunRecord(const RecordOptions& o) {
  StreamState state;
  if (!o.wait && !FindStream(o.stream, &state)) {
    return Fail("no stream \"" + Printable(o.stream) +
                "\" is open (see `sonvexa list`; --wait records one that starts later)");
  }
  Recording r;
  r.b = nullptr;
  r.o = &o;
  // The file first: a path that cannot be written is reported before any waiting.
  WavFormat provisional;
  provisional.encoding = o.pcm16 ? WavEncoding::kPcm16 : WavEncoding::kFloat32;
  provisional.channels = 2;
  provisional.rate = 48000;
  if (!WavCreate(o.file, provisional, &r.wav, &r.error)) return Fail(r.error);
  LibraryBinding b;
  if (!LoadLibrary(o.library, &b)) {
    WavAbandon(&r.wav);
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
    WavAbandon(&r.wav);
    return Fail("cannot open stream \"" + Printable(o.stream) + "\" for reading: " + text + " (" +
                std::to_string(h) + ")");
  }
  const bool progress = os::IsTerminal(stderr);
  printf("Recording stream \"%s\" into \"%s\" (%s); Ctrl+C ends it.\n", Printable(o.stream).c_str(),
         o.file.c_str(), o.pcm16 ? "16-bit PCM" : "32-bit float");
  fflush(stdout);

  bool failed = false;
  int64_t shown = -1;
  bool writer_open = true;  // as the last read that brought nothing told
  while (!os::StopRequested() && !failed && Wanted(r, kBlock) != 0) {
    PrepareChunkInfo(&ci);
    int32_t got = Binding_ReadInputSamplePoints(&b, r.block.data(), Wanted(r, kBlock), kStride, 0,
                                                &ci, nullptr);
    // "Cannot read yet": the entry still has the channel count of the stream it held before,
    // one the ring cannot take; the writer's open sets the stream's own.
    if (got == SVX_RESULT_CANNOT_READ_YET) got = 0;
    // A read that brought nothing says whether a writer has the stream open: the recording
    // goes on, but says so when its writer goes (closed, or its program ended) and comes back.
    const bool open_now = got > 0 || (got == 0 && (ci.iValidity & SVX_CHUNK_WRITER_OPEN) != 0);
    if (got >= 0 && r.started && open_now != writer_open) {
      writer_open = open_now;
      fprintf(stderr, writer_open ? "\nThe writer is back.\n"
                                  : "\nThe writer has gone; waiting for it (Ctrl+C ends).\n");
    }
    if (got == 0) os::SleepMs(kPollMs);
    if (got < 0) {
      r.error = std::string("reading failed: ") + Binding_ErrorCodeToString(&b, got);
      failed = true;
    } else if (got > 0 && !Take(&r, got, ci)) {
      failed = true;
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
    WavAbandon(&r.wav);
    return Fail(r.error + (removed ? "; the incomplete file was removed" : ""));
  }
  if (!r.started) {
    WavAbandon(&r.wav);
    if (failed) return Fail(r.error);
    return Fail("nothing arrived from stream \"" + Printable(o.stream) + "\"; no file written");
  }
  if (failed) {
    // Whatever came before the failure is still a whole file, unless writing it was what failed.
    std::string finish_error;
    if (!WavFinish(&r.wav, &finish_error)) return Fail(r.error + "; " + finish_error);
    return Fail(r.error + "; \"" + o.file + "\" holds the " + std::to_string(r.wav.frames) +
                " points before that");
  }
  std::string error;
  if (!WavFinish(&r.wav, &error)) {
    return Fail(error + (r.wav.regular ? "; the incomplete file was removed" : ""));
  }
  printf("Recorded %llu points (%.3f s, %d channels, %u Hz) into \"%s\".\n",
         static_cast<unsigned long long>(r.wav.frames), r.wav.frames / r.rate,
         static_cast<int>(r.channels), r.wav.format.rate, o.file.c_str());
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace svx::tools
