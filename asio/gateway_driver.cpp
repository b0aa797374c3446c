// The driver object's methods and its period work.
#include "gateway_driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver_clsid.h"
#include "clock_thread.h"
#include "os.h"
#include "sonvexa.h"
#include "thread.h"

namespace svx::asio {

// Counts driver objects and factory references together. CreateInstance adds a driver, and
// DropDriver takes it off when its memory goes.
std::atomic<int32_t> ObjectCount{0};

namespace {
constexpr int32_t kAcceptedRates[] = {8000,  11025, 16000, 22050, 32000,
                                      44100, 48000, 96000, 192000};
constexpr double kTwoPi = 6.283185308;  // the tones' constant, to nine decimals
constexpr double kTwoTo32 = 4294967296.0;
constexpr char kNullThisText[] = "Error: THIS==NULL !";

void CopyName(char* dest, const char* text) {
  // ASIO's name fields and text buffers are 32 bytes or more; the texts here are shorter.
  std::strcpy(dest, text);
}

// One allocation holds both halves of a channel: 256 frames take 256 * 2 * 2 = 1024 bytes. The
// caller checks the size with BlockSizeFits first, so the product cannot overflow.
int16_t* NewBlock(int32_t frames) {
  return static_cast<int16_t*>(std::malloc(static_cast<size_t>(frames) * 2 * sizeof(int16_t)));
}

// A failed createBuffers released the blocks: the host keeps no pointer into them.
void ForgetHalves(AsioBufferInfo* infos, int32_t count) {
  for (int32_t i = 0; i < count; ++i) infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
}

// A compiler may take `this` for never null; a host calling through the table may still pass it.
bool IsNull(const void* p) {
  // The volatile read forces a real comparison that the compiler cannot fold away.
  volatile uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v == 0;
}
}  // namespace

ChannelBlocks* HoldBlocks(ChannelBlocks* b) {
  // Relaxed order is enough, because the caller already reaches the blocks through an existing
  // hold.
  if (b) b->holds.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void DropBlocks(ChannelBlocks* b) {
  // fetch_sub returns the count before the drop, so 1 marks the last holder. While the driver and
  // a clock run both hold the set, the first drop frees nothing.
  if (!b || b->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (int16_t* block : b->inputs) std::free(block);
  for (int16_t* block : b->outputs) std::free(block);
  delete b;
}

// Memory holds are separate from COM references: the last Release gives up one hold and each clock
// run another, so the delete may happen on the clock thread.
void DropDriver(GatewayDriver* d) {
  if (!d || d->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete d;
  // Comes after the delete, so DllCanUnloadNow still sees the library in use while the destructor
  // runs.
  ObjectCount.fetch_sub(1, std::memory_order_acq_rel);
}

bool BlockSizeFits(int32_t frames) {
  // Dividing the limit avoids the overflow that multiplying frames by 4 could cause. With a 32-bit
  // size_t the largest accepted size is 1073741823 frames.
  return frames >= 1 && static_cast<uint64_t>(frames) <= SIZE_MAX / (2 * sizeof(int16_t));
}

void SplitSamples(double value, uint32_t* hi, uint32_t* lo) {
  if (value >= kTwoTo32) {
    // The factor is 2^-32. For 4294967301 h becomes 1, and the remainder 5 goes to lo.
    double h = std::trunc(value * 2.3283064365386963e-10);
    *hi = h < kTwoTo32 ? static_cast<uint32_t>(h) : 0xFFFFFFFFu;
    *lo = static_cast<uint32_t>(value - h * kTwoTo32);
  } else {
    *hi = 0;
    *lo = value > 0.0 ? static_cast<uint32_t>(value) : 0;
  }
}

GatewayDriver::GatewayDriver() = default;

com::HResult SVX_COM_CALL GatewayDriver::QueryInterface(const com::Guid* iid, void** out) {
  if (!out) return com::kPointer;
  // Besides IUnknown, the driver answers to its own class identifier: ASIO hosts pass the class id
  // as the interface id too.
  if (iid && (com::SameGuid(*iid, com::kIidUnknown) || com::SameGuid(*iid, svx::kDriverClassId))) {
    *out = static_cast<IAsio*>(this);
    AddRef();
    return com::kOk;
  }
  *out = nullptr;
  return com::kNoInterface;
}

uint32_t SVX_COM_CALL GatewayDriver::AddRef() {
  return static_cast<uint32_t>(++refs);
}

uint32_t SVX_COM_CALL GatewayDriver::Release() {
  if (--refs > 0) return static_cast<uint32_t>(refs);
  // The order matters: the clock is stopped, then the blocks are given up, then the memory hold.
  // After DropDriver the object may be gone, so no member may be touched and the result is a
  // literal 0.
  stop();
  disposeBuffers();
  DropDriver(this);  // a clock thread that has not ended yet frees the memory when it does
  return 0;
}

AsioBool SVX_ASIO_CALL GatewayDriver::init(void*) {
  if (initialised.load(std::memory_order_relaxed)) return 1;
  error_text[0] = '\0';
  // Pairs with the acquire load in ClockThread, which runs no period before this is set.
  initialised.store(1, std::memory_order_release);
  return 1;
}

void SVX_ASIO_CALL GatewayDriver::getDriverName(char* name) {
  if (name) CopyName(name, kDriverName);
}

int32_t SVX_ASIO_CALL GatewayDriver::getDriverVersion() {
  return kDriverVersion;
}

void SVX_ASIO_CALL GatewayDriver::getErrorMessage(char* string) {
  if (!string) return;
  // Has to come before error_text is touched, since that would read through the null pointer.
  if (IsNull(this)) {
    CopyName(string, kNullThisText);
    return;
  }
  // The host passes no buffer size, so the size of error_text limits the copy.
  std::snprintf(string, sizeof error_text, "%s", error_text);
}

AsioError SVX_ASIO_CALL GatewayDriver::start() {
  // createBuffers must have succeeded first, as it supplies both the blocks and the callbacks.
  if (!blocks || !blocks->callbacks) return kAseNotPresent;
  running.store(0, std::memory_order_release);
  StopClockThread(this);  // a second start replaces the clock instead of adding one
  // Reset between stopping the old clock and starting the new one, so that the new run begins at
  // position 0 with half 0.
  sample_position.store(0.0, std::memory_order_relaxed);
  period_time_hi.store(0, std::memory_order_relaxed);
  period_time_lo.store(0, std::memory_order_relaxed);
  current_half.store(0, std::memory_order_relaxed);
  StartClockThread(this);
  // Set after the thread exists. A thread that looks earlier finds running at 0 and sleeps 23 ms
  // before it looks again, which can delay the first switch by that much.
  running.store(1, std::memory_order_release);
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::stop() {
  // Cleared before the wait, so that a period not yet begun returns early. Release and
  // disposeBuffers also come through here, and without a clock the call does nothing more.
  running.store(0, std::memory_order_release);
  StopClockThread(this);
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getChannels(int32_t* numInputChannels,
                                                   int32_t* numOutputChannels) {
  if (numInputChannels) *numInputChannels = kInputChannels;
  if (numOutputChannels) *numOutputChannels = kOutputChannels;
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getLatencies(int32_t* inputLatency, int32_t* outputLatency) {
  if (inputLatency) *inputLatency = input_latency;
  if (outputLatency) *outputLatency = output_latency;
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getBufferSize(int32_t* minSize, int32_t* maxSize,
                                                     int32_t* preferredSize, int32_t* granularity) {
  // Minimum, maximum and preferred size are the same value, so there is no step to report. After
  // createBuffers this is the size the host asked for there.
  if (minSize) *minSize = buffer_size;
  if (maxSize) *maxSize = buffer_size;
  if (preferredSize) *preferredSize = buffer_size;
  if (granularity) *granularity = 0;
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::canSampleRate(AsioSampleRate sampleRate) {
  // Adding a half and cutting off rounds to the nearest whole rate: 44099.6 becomes 44100 and is
  // accepted, 44100.5 becomes 44101 and is refused.
  double rounded = sampleRate + 0.5;
  // Keeps the cast below within int32_t. Written as a negated test because every comparison with
  // not-a-number is false.
  if (!(rounded >= 0.0 && rounded < 2147483648.0)) return kAseNoClock;  // also not a number
  int32_t whole = static_cast<int32_t>(rounded);
  for (int32_t rate : kAcceptedRates) {
    if (whole == rate) return kAseOk;
  }
  return kAseNoClock;
}

AsioError SVX_ASIO_CALL GatewayDriver::getSampleRate(AsioSampleRate* sampleRate) {
  if (sampleRate) *sampleRate = sample_rate.load(std::memory_order_relaxed);
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::setSampleRate(AsioSampleRate sampleRate) {
  AsioError can = canSampleRate(sampleRate);
  if (can != kAseOk) return can;
  // Setting the current rate again raises no flag and makes no callback.
  if (sampleRate == sample_rate.load(std::memory_order_relaxed)) return kAseOk;
  sample_rate.store(sampleRate, std::memory_order_relaxed);
  // Kept until the next time info switch, where ProcessPeriod moves it into the record's flags.
  pending_time_flags.fetch_or(kSampleRateChanged, std::memory_order_acq_rel);
  if (blocks && blocks->callbacks && blocks->callbacks->sampleRateDidChange) {
    blocks->callbacks->sampleRateDidChange(sampleRate);
  }
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getClockSources(AsioClockSource* clocks,
                                                       int32_t* numSources) {
  // Only the first element is written; the value that comes in through numSources is not read.
  if (clocks) {
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = 1;
    CopyName(clocks[0].name, "Internal");
  }
  if (numSources) *numSources = 1;
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::setClockSource(int32_t reference) {
  // Index 0 is the single source that getClockSources reports.
  if (reference != 0) return kAseNotPresent;
  pending_time_flags.fetch_or(kClockSourceChanged, std::memory_order_acq_rel);
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp) {
  double position;
  uint32_t hi, lo;
  // ProcessPeriod stores the two time halves before the position. A position that changed between
  // the first and the last load makes the loop read all three again.
  do {
    position = sample_position.load(std::memory_order_acquire);
    hi = period_time_hi.load(std::memory_order_acquire);
    lo = period_time_lo.load(std::memory_order_acquire);
  } while (position != sample_position.load(std::memory_order_acquire));
  if (tStamp) {
    tStamp->hi = hi;
    tStamp->lo = lo;
  }
  if (sPos) SplitSamples(position, &sPos->hi, &sPos->lo);
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::getChannelInfo(AsioChannelInfo* info) {
  if (!info) return kAseInvalidParameter;
  int32_t limit = info->isInput ? kInputChannels : kOutputChannels;
  if (info->channel < 0 || info->channel >= limit) return kAseInvalidParameter;
  info->type = kSampleTypeInt16Lsb;
  info->channelGroup = 0;
  // A channel counts as inactive and is named "Reserve" unless the loop below finds it among those
  // passed to createBuffers.
  info->isActive = 0;
  CopyName(info->name, "Reserve");
  const int32_t* map = info->isInput ? input_map : output_map;
  int32_t active = info->isInput ? active_inputs : active_outputs;
  // The number in the name is the place in the host's list, not the channel number: with inputs
  // created for channels 3 and 1, channel 1 is called "In2". A channel listed twice keeps its
  // first place.
  for (int32_t p = 0; p < active; ++p) {
    if (map[p] == info->channel) {
      info->isActive = 1;
      std::snprintf(info->name, sizeof info->name, info->isInput ? "In%d" : "Out%d", p + 1);
      break;
    }
  }
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::createBuffers(AsioBufferInfo* bufferInfos,
                                                     int32_t numChannels, int32_t bufferSize,
                                                     AsioCallbacks* callbacks) {
  // Runs before the arguments are checked, so a refused call also leaves the driver without its
  // earlier buffers.
  if (blocks) disposeBuffers();  // also stops a running clock
  // A size of 0 would clock with period 0; one whose blocks overflow cannot be allocated.
  if (!BlockSizeFits(bufferSize) || numChannels < 0 || (numChannels > 0 && !bufferInfos) ||
      !callbacks) {
    return kAseInvalidParameter;
  }
  // The set is built aside and stored in blocks only when complete, so every failure below can
  // simply drop it.
  auto* set = new (std::nothrow) ChannelBlocks;
  if (!set) return kAseNoMemory;
  buffer_size = bufferSize;
  set->buffer_size = bufferSize;
  int32_t inputs = 0, outputs = 0;
  bool out_of_memory = false;
  size_t half_bytes = static_cast<size_t>(bufferSize) * sizeof(int16_t);
  for (int32_t i = 0; i < numChannels; ++i) {
    AsioBufferInfo& e = bufferInfos[i];
    bool input = e.isInput != 0;
    int32_t limit = input ? kInputChannels : kOutputChannels;
    int32_t& count = input ? inputs : outputs;
    // The test of count bounds the index into the maps and block arrays: repeated channel numbers
    // pass the range test but still use up places.
    if (e.channelNum < 0 || e.channelNum >= limit || count >= limit) {
      DropBlocks(set);
      // Only the entries before i have been given pointers by this call.
      ForgetHalves(bufferInfos, i);
      return kAseInvalidParameter;
    }
    (input ? input_map : output_map)[count] = e.channelNum;
    int16_t* block = NewBlock(bufferSize);
    (input ? set->inputs : set->outputs)[count] = block;
    if (block) {
      e.buffers[0] = block;
      // half_bytes is a byte count, so the pointer is moved as char*: 512 bytes for 256 frames.
      e.buffers[1] = reinterpret_cast<char*>(block) + half_bytes;
    } else {
      e.buffers[0] = e.buffers[1] = nullptr;
      // The loop goes on, so a bad channel number further down is still reported as an invalid
      // parameter rather than as lack of memory.
      out_of_memory = true;
    }
    ++count;
  }
  if (out_of_memory) {
    DropBlocks(set);
    ForgetHalves(bufferInfos, numChannels);
    return kAseNoMemory;
  }
  set->input_count = inputs;
  set->output_count = outputs;
  set->callbacks = callbacks;
  blocks = set;
  active_inputs = inputs;
  active_outputs = outputs;

  // Asked only after blocks is set, so a host that calls back into the driver from here finds its
  // buffers in place.
  int32_t supports = callbacks->asioMessage
                         ? callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr)
                         : 0;
  time_info_mode.store(supports != 0, std::memory_order_relaxed);
  if (supports) {
    time_info = {};
    time_info.timeInfo.speed = 1.0;
    time_info.timeInfo.sampleRate = sample_rate.load(std::memory_order_relaxed);
    time_info.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    time_info.timeCode.speed = 1.0;
    time_info.timeCode.flags = kTcValid | kTcRunning;
    // The record was just filled with the current rate, so changes made before this point need no
    // announcement.
    pending_time_flags.store(0, std::memory_order_relaxed);
  }
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::disposeBuffers() {
  stop();
  // A clock thread that did not end in time still holds the blocks; they go when it ends.
  DropBlocks(blocks);
  // With null here start() refuses, and a second disposeBuffers has nothing left to drop.
  blocks = nullptr;
  active_inputs = 0;
  active_outputs = 0;
  return kAseOk;
}

AsioError SVX_ASIO_CALL GatewayDriver::controlPanel() {
  return SVX_ShowControlPanel(nullptr, nullptr, 1, 0, nullptr) == 0 ? kAseOk : kAseNotPresent;
}

AsioError SVX_ASIO_CALL GatewayDriver::future(int32_t selector, void*) {
  switch (selector) {
    // The two time code selectors are the only ones that change state; ProcessPeriod reads the
    // switch at each time info period.
    case kAsioEnableTimeCodeRead:
      time_code_reading.store(1, std::memory_order_relaxed);
      return kAseSuccess;
    case kAsioDisableTimeCodeRead:
      time_code_reading.store(0, std::memory_order_relaxed);
      return kAseSuccess;
    // These four are answered with success and change nothing in the driver.
    case kAsioSetInputMonitor:
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
      return kAseSuccess;
    default:
      return kAseInvalidParameter;
  }
}

AsioError SVX_ASIO_CALL GatewayDriver::outputReady() {
  return kAseOk;
}

// Fills the current half of each active input with a sine of (p + 1) * 1000 Hz. At 48000 Hz the
// first tone takes 48 samples per cycle, the second 24.
void GenerateInputTones(GatewayDriver* d, const ChannelBlocks* b) {
  double rate = d->sample_rate.load(std::memory_order_relaxed);
  int32_t half = d->current_half.load(std::memory_order_relaxed);
  for (int32_t p = 0; p < b->input_count; ++p) {
    int16_t* block = b->inputs[p];
    if (!block) continue;
    // The phase carries over from the previous period, so the tone runs on without a jump between
    // halves. Wrapping it keeps the number small and the sine exact.
    double phase = std::fmod(d->tone_phases[p], kTwoPi);
    double step = ((p + 1) * 1000) * kTwoPi / rate;
    int16_t* dest = block + (half ? b->buffer_size : 0);
    for (int32_t i = 0; i < b->buffer_size; ++i) {
      // The factor 32767 keeps both peaks within int16_t.
      dest[i] = static_cast<int16_t>(std::sin(phase) * 32767.0);
      phase += step;
    }
    d->tone_phases[p] = phase;
  }
}

void ProcessPeriod(GatewayDriver* d, ClockRun* run) {
  ChannelBlocks* b = run->blocks;
  // A run whose stop timed out may still be here while a newer run clocks the same driver.
  if (run->stop_request.load(std::memory_order_acquire)) return;
  if (!d->running.load(std::memory_order_acquire) || !b || !b->callbacks) return;
  AsioCallbacks* cb = b->callbacks;
  // Widened before the multiplication, since 32 bits of nanoseconds would overflow after about 4.3
  // seconds.
  uint64_t ns = static_cast<uint64_t>(os::MillisecondClock()) * 1000000u;
  d->period_time_hi.store(static_cast<uint32_t>(ns >> 32), std::memory_order_release);
  d->period_time_lo.store(static_cast<uint32_t>(ns), std::memory_order_release);
  // Comes before the host's callback, so the host finds the input half already filled.
  GenerateInputTones(d, b);
  // Advanced before the switch and stored after the time halves, the order getSamplePosition
  // relies on for its repeated read. With 256 frames the first switch after a start reports 256.
  d->sample_position.store(d->sample_position.load(std::memory_order_relaxed) + b->buffer_size,
                           std::memory_order_release);
  int32_t half = d->current_half.load(std::memory_order_relaxed);
  if (d->time_info_mode.load(std::memory_order_relaxed) && cb->bufferSwitchTimeInfo) {
    AsioTimeInfo& ti = d->time_info.timeInfo;
    d->getSamplePosition(&ti.samplePosition, &ti.systemTime);
    double rate = d->sample_rate.load(std::memory_order_relaxed);
    ti.sampleRate = rate;
    // The exchange takes and clears the bits in one step, so a change flagged by another thread
    // just afterwards is kept for the next switch.
    ti.flags |= d->pending_time_flags.exchange(0, std::memory_order_acq_rel);
    if (d->time_code_reading.load(std::memory_order_relaxed)) {
      // The time code runs 600 seconds ahead of the low half of the position: 28800000 samples at
      // 48000 Hz.
      double code = static_cast<double>(ti.samplePosition.lo) + 600.0 * rate;
      // Going through 64 bits makes a sum above 32 bits wrap around; a direct conversion from
      // double would be undefined there.
      d->time_info.timeCode.timeCodeSamples.lo = static_cast<uint32_t>(static_cast<uint64_t>(code));
      d->time_info.timeCode.timeCodeSamples.hi = 0;
    }
    cb->bufferSwitchTimeInfo(&d->time_info, half, 0);
    // A run stopped meanwhile leaves the driver to whoever starts it next.
    if (run->stop_request.load(std::memory_order_acquire)) return;
    // The change bits have been shown to the host once; the validity bits stay.
    ti.flags &= ~(kSampleRateChanged | kClockSourceChanged);
  } else if (cb->bufferSwitch) {
    cb->bufferSwitch(half, 0);
    if (run->stop_request.load(std::memory_order_acquire)) return;
  }
  // Turns 0 into 1 and back, after the host is done with the half. The early returns above skip it
  // because start() sets the half for the next run itself.
  d->current_half.store(1 - half, std::memory_order_relaxed);
}

}  // namespace svx::asio
