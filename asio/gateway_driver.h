// GatewayDriver: the emulated ASIO driver "ASIO/Sonvexa-Gateway". Four inputs carrying generated
// tones and two outputs, in 16-bit double buffers switched by the driver's own clock thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "asio_interface.h"

namespace svx::asio {

inline constexpr int32_t kInputChannels = 4;
inline constexpr int32_t kOutputChannels = 2;
inline constexpr int32_t kDefaultBufferSize = 1024;
inline constexpr double kDefaultSampleRate = 44100.0;
inline constexpr char kDriverName[] = "ASIO/Sonvexa-Gateway";
inline constexpr int32_t kDriverVersion = 2;

// What one successful createBuffers prepared: the channel blocks and the host's callbacks. The
// driver holds it while the buffers are prepared and every clock thread started on it holds it
// too, so that a clock thread that outlives its stop never writes into freed blocks.
struct ChannelBlocks {
  std::atomic<int32_t> holds{1};
  int16_t* inputs[kInputChannels] = {};  // per active input position; none when it failed
  int16_t* outputs[kOutputChannels] = {};
  int32_t input_count = 0;
  int32_t output_count = 0;
  int32_t buffer_size = 0;  // frames per half
  AsioCallbacks* callbacks = nullptr;
};
ChannelBlocks* HoldBlocks(ChannelBlocks* b);
void DropBlocks(ChannelBlocks* b);

struct ClockRun;

class GatewayDriver final : public IAsio {
 public:
  GatewayDriver();

  com::HResult SVX_COM_CALL QueryInterface(const com::Guid* iid, void** out) override;
  uint32_t SVX_COM_CALL AddRef() override;
  uint32_t SVX_COM_CALL Release() override;

  AsioBool SVX_ASIO_CALL init(void* sysHandle) override;
  void SVX_ASIO_CALL getDriverName(char* name) override;
  int32_t SVX_ASIO_CALL getDriverVersion() override;
  void SVX_ASIO_CALL getErrorMessage(char* string) override;
  AsioError SVX_ASIO_CALL start() override;
  AsioError SVX_ASIO_CALL stop() override;
  AsioError SVX_ASIO_CALL getChannels(int32_t* numInputChannels,
                                      int32_t* numOutputChannels) override;
  AsioError SVX_ASIO_CALL getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
  AsioError SVX_ASIO_CALL getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                        int32_t* granularity) override;
  AsioError SVX_ASIO_CALL canSampleRate(AsioSampleRate sampleRate) override;
  AsioError SVX_ASIO_CALL getSampleRate(AsioSampleRate* sampleRate) override;
  AsioError SVX_ASIO_CALL setSampleRate(AsioSampleRate sampleRate) override;
  AsioError SVX_ASIO_CALL getClockSources(AsioClockSource* clocks, int32_t* numSources) override;
  AsioError SVX_ASIO_CALL setClockSource(int32_t reference) override;
  AsioError SVX_ASIO_CALL getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp) override;
  AsioError SVX_ASIO_CALL getChannelInfo(AsioChannelInfo* info) override;
  AsioError SVX_ASIO_CALL createBuffers(AsioBufferInfo* bufferInfos, int32_t numChannels,
                                        int32_t bufferSize, AsioCallbacks* callbacks) override;
  AsioError SVX_ASIO_CALL disposeBuffers() override;
  AsioError SVX_ASIO_CALL controlPanel() override;
  AsioError SVX_ASIO_CALL future(int32_t selector, void* opt) override;
  AsioError SVX_ASIO_CALL outputReady() override;

  // Plain COM reference count; the host calls from its apartment's thread.
  int32_t refs = 1;
  // The object's memory is held by its COM references (one unit) and by every clock thread
  // started on it; the last holder frees it.
  std::atomic<int32_t> holds{1};
  char error_text[128] = {};
  std::atomic<double> sample_position{0.0};  // frames since start
  std::atomic<double> sample_rate{kDefaultSampleRate};
  // Handed to bufferSwitchTimeInfo; written by the clock thread while it runs.
  AsioTime time_info = {};
  // Change flags (kSampleRateChanged, kClockSourceChanged) set by the host's thread and merged
  // into the time info by the next period.
  std::atomic<uint32_t> pending_time_flags{0};
  std::atomic<uint32_t> period_time_hi{0}, period_time_lo{0};  // ns at the period's start
  ChannelBlocks* blocks = nullptr;                             // none: no buffers prepared
  double tone_phases[kInputChannels] = {};
  int32_t input_map[kInputChannels] = {};
  int32_t output_map[kOutputChannels] = {};
  int32_t buffer_size = kDefaultBufferSize;
  int32_t input_latency = kDefaultBufferSize;
  int32_t output_latency = 2 * kDefaultBufferSize;
  int32_t active_inputs = 0;
  int32_t active_outputs = 0;
  std::atomic<int32_t> current_half{0};
  std::atomic<int32_t> initialised{0};
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> time_info_mode{0};
  std::atomic<int32_t> time_code_reading{0};
  ClockRun* clock = nullptr;  // this driver's clock thread, or none
};

// Live drivers plus references on the class factory; the library may unload at zero.
extern std::atomic<int32_t> ObjectCount;

// Drops one hold on the driver's memory; the last frees it and takes it out of ObjectCount.
void DropDriver(GatewayDriver* d);

// One period: tones into the current input halves, then the host's buffer switch.
void ProcessPeriod(GatewayDriver* d, ClockRun* run);
void GenerateInputTones(GatewayDriver* d, const ChannelBlocks* b);

// A frame count as ASIO's two 32-bit halves.
void SplitSamples(double value, uint32_t* hi, uint32_t* lo);

// Whether the blocks of one channel (two halves of `frames` 16-bit samples) can be sized.
bool BlockSizeFits(int32_t frames);

}  // namespace svx::asio
