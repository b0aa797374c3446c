#include "view_taps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "chunk_info.h"
#include "commands.h"
#include "spectrum_analysis.h"

namespace svx::tools {

namespace {

constexpr int32_t kStride = 4;         // room for every channel count a stream can have
constexpr int32_t kReadPoints = 256;   // small reads begin near the writer's blocks, for their records
constexpr int32_t kMaxReadsPerPass = 256;
constexpr int32_t kHistory = 1 << 15;  // points kept per channel: the longest transform and more
constexpr int32_t kWavePoints = 1024;
constexpr int32_t kPollMs = 10;
constexpr int32_t kFrameMs = 40;
constexpr int32_t kMaxColumnsPerFrame = 32;
constexpr size_t kFeedLimit = 200;  // messages a browser may leave untaken

std::string Num(double v, const char* format = "%.6g") {
  if (!std::isfinite(v)) return "null";
  char text[40];
  snprintf(text, sizeof(text), format, v);
  return text;
}

std::string Base64(const uint8_t* p, size_t n) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kDigits[v & 63] : '=';
  }
  return out;
}

// The spectrogram's columns at one FFT length: where the next one ends, and who wants them.
struct Analysis {
  int fft = 0;
  int64_t next_end = -1;  // stream point (since the open) after the next column's last
  std::vector<std::shared_ptr<Feed>> feeds;
};

}  // namespace

void Feed::Push(std::string message) {
  {
    std::lock_guard<std::mutex> lock(m);
    queue.push_back(std::move(message));
    while (queue.size() > kFeedLimit) {
      queue.pop_front();
      ++dropped;
    }
  }
  cv.notify_one();
}

std::vector<std::string> Feed::Take(int ms) {
  std::unique_lock<std::mutex> lock(m);
  cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue.empty(); });
  std::vector<std::string> out(std::make_move_iterator(queue.begin()),
                               std::make_move_iterator(queue.end()));
  queue.clear();
  return out;
}

std::string SseMessage(const std::string& name, const std::string& payload) {
  std::string out = "event: " + name + "\n";
  // A line feed in the payload starts another data line; the browser joins them again.
  for (size_t start = 0;;) {
    const size_t end = payload.find('\n', start);
    out += "data: " + payload.substr(start, end == std::string::npos ? end : end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out + "\n";
}

bool ValidFftLength(int n) {
  return n >= 256 && n <= 16384 && (n & (n - 1)) == 0;
}

class StreamTap {
 public:
  StreamTap(LibraryBinding* b, std::string id, int32_t handle, double rate)
      : b_(b), id_(std::move(id)), handle_(handle), rate_(rate) {
    for (auto& h : history_) h.assign(kHistory, 0.0f);
    info_.id = id_;
  }
  void Start() { thread_ = std::thread([this] { Run(); }); }
  // Ends the reading and frees the slot; returns when both are done.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void Add(int fft, const std::shared_ptr<Feed>& feed) {
    std::lock_guard<std::mutex> lock(m_);
    for (Analysis& a : analyses_) {
      if (a.fft == fft) {
        a.feeds.push_back(feed);
        return;
      }
    }
    Analysis a;
    a.fft = fft;
    a.feeds.push_back(feed);
    analyses_.push_back(std::move(a));
  }
  // Takes `feed` out; true when no feed is left.
  bool Remove(const std::shared_ptr<Feed>& feed) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = analyses_.begin(); it != analyses_.end();) {
      auto& f = it->feeds;
      f.erase(std::remove(f.begin(), f.end(), feed), f.end());
      it = f.empty() ? analyses_.erase(it) : it + 1;
    }
    return analyses_.empty();
  }
  TapInfo Info() {
    std::lock_guard<std::mutex> lock(m_);
    TapInfo i = info_;
    for (const Analysis& a : analyses_) i.viewers += static_cast<int>(a.feeds.size());
    return i;
  }

 private:
  void Run();
  bool ReadAvailable();
  void MakeFrames();
  void Broadcast(const std::string& name, const std::string& payload);
  // The UTC time of stream point `pos` (since the open); -1 when the writer gives none.
  double TimeOf(int64_t pos) const {
    if (anchor_pos_ < 0 || !(rate_ > 0)) return -1;
    return anchor_time_ + static_cast<double>(pos - anchor_pos_) / rate_;
  }
  float Sample(int c, int64_t pos) const { return history_[c][pos & (kHistory - 1)]; }

  LibraryBinding* b_;
  std::string id_;
  int32_t handle_;
  double rate_;
  double range_ = 1.0;
  int32_t channels_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;  // analyses_ and info_
  std::vector<Analysis> analyses_;
  TapInfo info_;
  std::vector<float> history_[kStride];
  std::vector<float> block_ = std::vector<float>(static_cast<size_t>(kReadPoints) * kStride);
  int64_t total_ = 0;  // points read since the open
  int64_t anchor_pos_ = -1;
  double anchor_time_ = 0;
  std::string error_;
};

bool StreamTap::ReadAvailable() {
  bool any = false;
  for (int k = 0; k < kMaxReadsPerPass && !stop_; ++k) {
    SVX_ChunkInfo ci;
    PrepareChunkInfo(&ci);
    int32_t got = b_->ReadInputSamplePoints(handle_, block_.data(), kReadPoints, kStride, 0, &ci,
                                            nullptr);
    // "Cannot read yet": no channel count the ring can take until the writer opens.
    if (got == SVX_RESULT_CANNOT_READ_YET) got = 0;
    if (got < 0) {
      error_ = std::string("reading stream \"") + id_ + "\" failed: " +
               Binding_ErrorCodeToString(b_, got) + " (" + std::to_string(got) + ")";
      return any;
    }
    if (got == 0) break;
    any = true;
    if (ci.iStructSize == static_cast<int32_t>(sizeof(ci)) && ci.iValidity != 0) {
      if ((ci.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) && ci.dSampleRate > 0 &&
          std::isfinite(ci.dSampleRate)) {
        rate_ = ci.dSampleRate;
      }
      const double t = GetUnixTime(&ci);
      if ((ci.iValidity & SVX_CHUNK_VALID_TIME) && std::isfinite(t)) {
        anchor_pos_ = total_;
        anchor_time_ = t;
      }
      std::lock_guard<std::mutex> lock(m_);
      info_.position = ci.dLatitude != SVX_NO_POSITION && std::isfinite(ci.dLatitude) &&
                       std::isfinite(ci.dLongitude);
      info_.latitude = ci.dLatitude;
      info_.longitude = ci.dLongitude;
      info_.altitude = ci.dAltitude;
    }
    if (ci.dValueRange > 0 && std::isfinite(ci.dValueRange)) range_ = ci.dValueRange;
    for (int32_t i = 0; i < got; ++i) {
      const int64_t pos = total_ + i;
      for (int c = 0; c < kStride; ++c) {
        const float v = block_[static_cast<size_t>(i) * kStride + c];
        history_[c][pos & (kHistory - 1)] = v;
      }
    }
    total_ += got;
  }
  return any;
}

void StreamTap::Broadcast(const std::string& name, const std::string& payload) {
  const std::string message = SseMessage(name, payload);
  std::lock_guard<std::mutex> lock(m_);
  for (Analysis& a : analyses_) {
    for (auto& f : a.feeds) f->Push(message);
  }
}

void StreamTap::MakeFrames() {
  double entry_rate = 0;
  int32_t channels = 0;
  Binding_GetOutputParams(b_, id_.c_str(), &entry_rate, &channels);
  channels_ = std::clamp(channels, 0, static_cast<int32_t>(kStride));
  if (!(rate_ > 0)) rate_ = entry_rate;
  const double rate = rate_ > 0 ? rate_ : 1.0;
  {
    std::lock_guard<std::mutex> lock(m_);
    info_.points = total_;
    info_.unix_time = total_ > 0 ? TimeOf(total_ - 1) : -1;
  }

  // What every browser of the stream gets: levels, the waveform, the newest chunk's time.
  std::string common = "{\"id\":" + JsonString(id_) + ",\"rate\":" + Num(rate, "%.10g") +
                       ",\"channels\":" + std::to_string(channels_) + ",\"range\":" +
                       Num(range_) + ",\"points\":" + std::to_string(total_) + ",\"time\":" +
                       (total_ > 0 && TimeOf(total_ - 1) >= 0 ? Num(TimeOf(total_ - 1), "%.3f")
                                                              : "null") +
                       ",\"peaks\":[";
  // Peaks of the newest 50 ms (at least one read's worth), so that a slow stream's bars do not
  // drop between its reads.
  const int64_t span = std::min<int64_t>(
      total_, std::clamp<int64_t>(std::llround(rate / 20), kReadPoints, kHistory));
  for (int c = 0; c < channels_; ++c) {
    float peak = 0;
    for (int64_t p = total_ - span; p < total_; ++p) peak = std::max(peak, std::fabs(Sample(c, p)));
    common += (c ? "," : "") + Num(peak / range_, "%.4g");
  }
  common += "],\"wave\":[";
  // The waveform starts at the first upward zero crossing of the first channel in the older half
  // of the newest 2 x 1024 points, so that a steady tone stands still.
  const int64_t have = std::min<int64_t>(total_, 2 * kWavePoints);
  int64_t start = total_ - have;
  for (int64_t p = start + 1; p < total_ - kWavePoints; ++p) {
    if (!(Sample(0, p - 1) > 0) && Sample(0, p) > 0) {
      start = p;
      break;
    }
  }
  const int64_t end = std::min<int64_t>(start + kWavePoints, total_);
  for (int64_t p = start; p < end; ++p) {
    common += (p > start ? "," : "") + Num(Sample(0, p) / range_, "%.4g");
  }
  common += "]";

  std::vector<float> re, im;
  std::vector<double> level;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<std::shared_ptr<Feed>, std::string>> out;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (Analysis& a : analyses_) {
      const int n = a.fft;
      // 25 columns a second whatever the length (longer ones overlap more), so that streams side
      // by side scroll alike.
      const int64_t hop = std::max<int64_t>(1, std::llround(rate / 25.0));
      if (a.next_end < 0) a.next_end = std::max<int64_t>(n, total_);
      // A view that fell behind the history skips to the newest points.
      if (total_ - a.next_end > kHistory - n ||
          (total_ - a.next_end) / hop > kMaxColumnsPerFrame) {
        a.next_end = total_;
      }
      std::string columns;
      re.resize(n);
      im.resize(n);
      level.resize(n / 2);
      bytes.resize(n / 2);
      while (a.next_end <= total_ && a.next_end >= n) {
        for (int i = 0; i < n; ++i) re[i] = Sample(0, a.next_end - n + i);
        HannWindow(re.data(), n);
        RealFFT(n, re.data(), im.data());
        SpectrumLevelsDb(n, re.data(), im.data(), range_, level.data());
        // Half-dB steps below full scale: 0 is 0 dB (or more), 255 is -127.5 dB or less.
        for (int k = 0; k < n / 2; ++k) {
          const double steps = -2.0 * level[k];
          bytes[k] = static_cast<uint8_t>(steps > 255 ? 255 : steps > 0 ? std::lround(steps) : 0);
        }
        const double t = TimeOf(a.next_end - 1);
        columns += std::string(columns.empty() ? "" : ",") + "{\"end\":" +
                   std::to_string(a.next_end) + ",\"time\":" +
                   (t >= 0 ? Num(t, "%.3f") : "null") + ",\"db\":\"" +
                   Base64(bytes.data(), bytes.size()) + "\"}";
        a.next_end += hop;
      }
      const std::string frame = common + ",\"fft\":" + std::to_string(n) +
                                ",\"hop\":" + std::to_string(hop) + ",\"columns\":[" + columns +
                                "]}";
      const std::string message = SseMessage("frame", frame);
      for (auto& f : a.feeds) f->Push(message);
    }
  }
}

void StreamTap::Run() {
  auto last_frame = std::chrono::steady_clock::now();
  while (!stop_) {
    const bool any = ReadAvailable();
    if (!error_.empty()) {
      Broadcast("failure", "{\"id\":" + JsonString(id_) + ",\"error\":" + JsonString(error_) + "}");
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_frame >= std::chrono::milliseconds(kFrameMs)) {
      last_frame = now;
      MakeFrames();
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  b_->CloseAudioInput(handle_);
  // A failed reader keeps its place in the hub until its browsers go; it reads no more.
  while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

TapHub::TapHub(LibraryBinding* binding) : binding_(binding) {}

TapHub::~TapHub() {
  std::lock_guard<std::mutex> lock(m_);
  for (auto& t : taps_) t.second->Stop();
  taps_.clear();
}

bool TapHub::Attach(const std::string& id, int fft, const std::shared_ptr<Feed>& feed,
                    std::string* error, int* status) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = taps_.find(id);
  if (it == taps_.end()) {
    SVX_ChunkInfo ci;
    PrepareChunkInfo(&ci);
    double rate = 0;
    const int32_t h = binding_->OpenAudioInput(id.c_str(), "sonvexa view", -1.0, &rate, kStride, 200, 0,
                                         &ci);
    if (h < 0) {
      *status = 503;
      *error = "cannot open stream \"" + Printable(id) + "\" for reading: " +
               Binding_ErrorCodeToString(binding_, h) + " (" + std::to_string(h) +
               "); are all its 17 reader slots in use?";
      return false;
    }
    auto tap = std::make_unique<StreamTap>(binding_, id, h, rate);
    tap->Add(fft, feed);
    tap->Start();
    taps_.emplace(id, std::move(tap));
    return true;
  }
  it->second->Add(fft, feed);
  return true;
}

void TapHub::Detach(const std::string& id, const std::shared_ptr<Feed>& feed) {
  // Under the lock: a new open of the same stream by this process would take the slot back
  // under the closing reader's handle.
  std::lock_guard<std::mutex> lock(m_);
  auto it = taps_.find(id);
  if (it == taps_.end()) return;
  if (it->second->Remove(feed)) {
    it->second->Stop();
    taps_.erase(it);
  }
}

std::vector<TapInfo> TapHub::Info() {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<TapInfo> out;
  for (auto& t : taps_) out.push_back(t.second->Info());
  return out;
}

}  // namespace svx::tools
