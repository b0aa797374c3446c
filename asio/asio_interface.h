// The driver interface as ASIO hosts on Windows see it: the records exchanged with the host (packed
// to 4 bytes), the result codes and selectors, and IASIO: IUnknown's three methods, then the 21
// driver methods, which hosts built with Microsoft's compiler call with thiscall on 32-bit
// Windows. ASIO's "long" is 32 bits on Windows in both widths, so it is int32_t here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com_types.h"

#if defined(_WIN32) && !defined(_WIN64)
// With thiscall the object pointer arrives in ECX and the method itself clears the other arguments
// off the stack. A method declared without this macro would read a 32-bit host's call wrongly, so
// each driver method and its override must carry it.
#define SVX_ASIO_CALL __attribute__((thiscall))
#else
#define SVX_ASIO_CALL
#endif

namespace svx::asio {

using AsioError = int32_t;
using AsioBool = int32_t;
using AsioSampleRate = double;

inline constexpr AsioError kAseOk = 0;
// The success answer of future(), which returns this value where the driver's other methods return
// kAseOk. A test for 0 alone would take a successful future() call for a failure.
inline constexpr AsioError kAseSuccess = 0x3F4847A0;
// Answered by start() without buffers, by setClockSource() for an index other than 0 and by
// controlPanel() when the panel cannot be shown.
inline constexpr AsioError kAseNotPresent = -1000;
inline constexpr AsioError kAseInvalidParameter = -998;
// The answer of canSampleRate() for a rate that is not in its table; setSampleRate() passes it on
// unchanged.
inline constexpr AsioError kAseNoClock = -995;
inline constexpr AsioError kAseNoMemory = -994;

// Signed 16-bit samples, low byte first, which is how a little-endian machine stores the int16_t
// blocks that createBuffers allocates.
inline constexpr int32_t kSampleTypeInt16Lsb = 16;

// AsioTimeInfo::flags
inline constexpr uint32_t kSystemTimeValid = 1, kSamplePositionValid = 2, kSampleRateValid = 4,
                          kSpeedValid = 8, kSampleRateChanged = 0x10, kClockSourceChanged = 0x20;
// AsioTimeCode::flags
inline constexpr uint32_t kTcValid = 1, kTcRunning = 2;

// future() selectors
inline constexpr int32_t kAsioEnableTimeCodeRead = 1, kAsioDisableTimeCodeRead = 2,
                         kAsioSetInputMonitor = 3, kAsioCanInputMonitor = 9, kAsioCanTimeInfo = 10,
                         kAsioCanTimeCode = 11;
// asioMessage() selector
inline constexpr int32_t kAsioSupportsTimeInfo = 7;

#pragma pack(push, 4)

// 64-bit counts in two 32-bit halves, high half first.
struct AsioSamples {
  // The value is hi * 2^32 + lo: hi 1 and lo 5 stand for 4294967301. A plain 64-bit integer would
  // put the low half first on a little-endian machine.
  uint32_t hi;
  uint32_t lo;
};

// Nanoseconds, split like the sample count. A clock reading of 5000 ms becomes 5000000000 ns,
// which is hi 1 and lo 705032704.
struct AsioTimeStamp {
  uint32_t hi;
  uint32_t lo;
};

struct AsioTimeInfo {
  double speed;
  AsioTimeStamp systemTime;
  AsioSamples samplePosition;
  AsioSampleRate sampleRate;
  // The validity bits stay set from createBuffers on; the two change bits are added for a single
  // switch and cleared after it.
  uint32_t flags;
  char reserved[12];
};

// 8 + 8 + 4 + 64 bytes make 84. Without the 4-byte packing the double would round this up to 88
// and AsioTime would no longer be 148 bytes.
struct AsioTimeCode {
  double speed;
  AsioSamples timeCodeSamples;
  uint32_t flags;
  char future[64];
};

struct AsioTime {
  int32_t reserved[4];
  AsioTimeInfo timeInfo;
  AsioTimeCode timeCode;
};

// The host's functions, called with the C convention.
struct AsioCallbacks {
  // The index, 0 or 1, names the half of every channel's buffer that the host is to work on in
  // this call.
  void (*bufferSwitch)(int32_t doubleBufferIndex, AsioBool directProcess);
  // Called by setSampleRate() only when the rate really changes and buffers exist.
  void (*sampleRateDidChange)(AsioSampleRate sRate);
  // createBuffers asks once whether the host supports time info. A null pointer here counts as an
  // answer of 0.
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  // Used instead of bufferSwitch when the host reported time info support and this pointer is set.
  // The returned pointer is not read.
  AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, int32_t doubleBufferIndex,
                                    AsioBool directProcess);
};

// The host fills in the direction and channel number, and createBuffers fills in the two buffer
// pointers.
struct AsioBufferInfo {
  AsioBool isInput;
  int32_t channelNum;
  // Both point into one allocation: with 256 frames of 16 bits the second half starts 512 bytes
  // after the first.
  void* buffers[2];
};

// The host sets channel and isInput before the call; getChannelInfo() writes the remaining fields.
struct AsioChannelInfo {
  int32_t channel;
  AsioBool isInput;
  AsioBool isActive;
  int32_t channelGroup;
  int32_t type;
  char name[32];
};

struct AsioClockSource {
  int32_t index;
  // The driver's one clock source has -1 here and in associatedGroup, as it belongs to no channel
  // or group.
  int32_t associatedChannel;
  int32_t associatedGroup;
  AsioBool isCurrentSource;
  char name[32];
};

#pragma pack(pop)

// Host and driver are built separately and share these records byte for byte, so a changed field,
// type or packing has to stop the build here.
static_assert(sizeof(AsioSamples) == 8 && offsetof(AsioSamples, lo) == 4);
static_assert(sizeof(AsioTimeStamp) == 8 && offsetof(AsioTimeStamp, lo) == 4);
static_assert(sizeof(AsioTimeInfo) == 48);
static_assert(offsetof(AsioTimeInfo, systemTime) == 8 &&
              offsetof(AsioTimeInfo, samplePosition) == 16);
static_assert(offsetof(AsioTimeInfo, sampleRate) == 24 && offsetof(AsioTimeInfo, flags) == 32);
static_assert(offsetof(AsioTimeInfo, reserved) == 36);
static_assert(sizeof(AsioTimeCode) == 84);
static_assert(offsetof(AsioTimeCode, timeCodeSamples) == 8 && offsetof(AsioTimeCode, flags) == 16);
static_assert(offsetof(AsioTimeCode, future) == 20);
static_assert(sizeof(AsioTime) == 148);
static_assert(offsetof(AsioTime, timeInfo) == 16 && offsetof(AsioTime, timeCode) == 64);
static_assert(sizeof(AsioChannelInfo) == 52);
static_assert(offsetof(AsioChannelInfo, isInput) == 4 && offsetof(AsioChannelInfo, isActive) == 8);
static_assert(offsetof(AsioChannelInfo, channelGroup) == 12 &&
              offsetof(AsioChannelInfo, type) == 16);
static_assert(offsetof(AsioChannelInfo, name) == 20);
static_assert(sizeof(AsioClockSource) == 48);
static_assert(offsetof(AsioClockSource, associatedChannel) == 4);
static_assert(offsetof(AsioClockSource, associatedGroup) == 8);
static_assert(offsetof(AsioClockSource, isCurrentSource) == 12);
static_assert(offsetof(AsioClockSource, name) == 16);
// Records with pointers: 32-bit and 64-bit layouts.
static_assert(offsetof(AsioBufferInfo, channelNum) == 4 && offsetof(AsioBufferInfo, buffers) == 8);
static_assert(sizeof(AsioBufferInfo) == 8 + 2 * sizeof(void*));
// Two 4-byte pointers after 8 bytes give 16; two 8-byte pointers give 24.
static_assert(sizeof(void*) != 4 || sizeof(AsioBufferInfo) == 16);
static_assert(sizeof(void*) != 8 || sizeof(AsioBufferInfo) == 24);
static_assert(offsetof(AsioCallbacks, sampleRateDidChange) == sizeof(void*));
static_assert(offsetof(AsioCallbacks, asioMessage) == 2 * sizeof(void*));
static_assert(offsetof(AsioCallbacks, bufferSwitchTimeInfo) == 3 * sizeof(void*));
static_assert(sizeof(AsioCallbacks) == 4 * sizeof(void*));

// The driver's interface table after IUnknown's three slots.
class IAsio : public com::IUnknown {
 public:
  // Hosts call by position in the table, and this is the fourth slot after IUnknown's three.
  // Adding, removing or reordering a virtual method, a virtual destructor included, would send
  // their calls to the wrong function.
  virtual AsioBool SVX_ASIO_CALL init(void* sysHandle) = 0;
  virtual void SVX_ASIO_CALL getDriverName(char* name) = 0;
  virtual int32_t SVX_ASIO_CALL getDriverVersion() = 0;
  virtual void SVX_ASIO_CALL getErrorMessage(char* string) = 0;
  virtual AsioError SVX_ASIO_CALL start() = 0;
  virtual AsioError SVX_ASIO_CALL stop() = 0;
  virtual AsioError SVX_ASIO_CALL getChannels(int32_t* numInputChannels,
                                              int32_t* numOutputChannels) = 0;
  virtual AsioError SVX_ASIO_CALL getLatencies(int32_t* inputLatency, int32_t* outputLatency) = 0;
  virtual AsioError SVX_ASIO_CALL getBufferSize(int32_t* minSize, int32_t* maxSize,
                                                int32_t* preferredSize, int32_t* granularity) = 0;
  virtual AsioError SVX_ASIO_CALL canSampleRate(AsioSampleRate sampleRate) = 0;
  virtual AsioError SVX_ASIO_CALL getSampleRate(AsioSampleRate* sampleRate) = 0;
  virtual AsioError SVX_ASIO_CALL setSampleRate(AsioSampleRate sampleRate) = 0;
  virtual AsioError SVX_ASIO_CALL getClockSources(AsioClockSource* clocks, int32_t* numSources) = 0;
  virtual AsioError SVX_ASIO_CALL setClockSource(int32_t reference) = 0;
  virtual AsioError SVX_ASIO_CALL getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp) = 0;
  virtual AsioError SVX_ASIO_CALL getChannelInfo(AsioChannelInfo* info) = 0;
  virtual AsioError SVX_ASIO_CALL createBuffers(AsioBufferInfo* bufferInfos, int32_t numChannels,
                                                int32_t bufferSize, AsioCallbacks* callbacks) = 0;
  virtual AsioError SVX_ASIO_CALL disposeBuffers() = 0;
  virtual AsioError SVX_ASIO_CALL controlPanel() = 0;
  virtual AsioError SVX_ASIO_CALL future(int32_t selector, void* opt) = 0;
  virtual AsioError SVX_ASIO_CALL outputReady() = 0;
};

}  // namespace svx::asio
