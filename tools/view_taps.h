// The web view's readers: one reader slot per stream that some browser looks at, opened through
// the library's exports like any reader's and closed when the last browser goes. Each reads the
// stream as fast as it arrives and sends its browsers frames of levels, waveform, spectrum and
// spectrogram columns; a browser that falls behind loses frames, the writer never waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "binding.h"

namespace svx::tools {

// Messages for one browser connection, already in event-stream form.
struct Feed {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  size_t dropped = 0;
  // Adds a message; the oldest go when the browser has not taken them.
  void Push(std::string message);
  // Waits up to `ms` for messages and takes them all.
  std::vector<std::string> Take(int ms);
};

// One line of event-stream text: "event: NAME" and the payload's lines as "data:" lines.
std::string SseMessage(const std::string& name, const std::string& payload);

// FFT lengths a browser may ask for.
bool ValidFftLength(int n);

// What the view knows of a stream it reads: the newest chunk info's time and position.
struct TapInfo {
  std::string id;
  int64_t points = 0;         // read since the slot was opened
  double unix_time = -1;      // UTC of the newest point read, -1 when the writer gives none
  double latitude = 0, longitude = 0, altitude = 0;
  bool position = false;
  int viewers = 0;
};

class StreamTap;

class TapHub {
 public:
  explicit TapHub(LibraryBinding* binding);
  ~TapHub();  // closes every slot
  // Starts feeding `feed` frames of stream `id` with FFT length `fft`, opening a reader slot on
  // the stream unless one is open. False with the reason (and an HTTP status) when it cannot.
  bool Attach(const std::string& id, int fft, const std::shared_ptr<Feed>& feed,
              std::string* error, int* status);
  // Stops feeding `feed`; the slot closes when no feed is left (before this returns).
  void Detach(const std::string& id, const std::shared_ptr<Feed>& feed);
  std::vector<TapInfo> Info();

 private:
  LibraryBinding* binding_;
  std::mutex m_;
  std::map<std::string, std::unique_ptr<StreamTap>> taps_;
};

}  // namespace svx::tools
