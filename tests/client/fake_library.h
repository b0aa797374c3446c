// What the stand-in library (fake_library.cpp) answers, shared with the tests that load it.
#pragma once

#include <cstdint>

#include "sonvexa.h"

// Calls the stand-in counts; Fake_Calls(kind) tells how many it got since it was loaded.
enum FakeCall {
  kFakeOpenAudioOutput,
  kFakeCanWriteOutput,
  kFakeWriteOutputSamplePoints,
  kFakeCloseAudioOutput,
  kFakeOpenAudioInput,
  kFakeReadInputSamplePoints,
  kFakeCloseAudioInput,
  kFakeShowControlPanel,
  kFakeCallKinds
};

using FakeCallsFn = int32_t(SVX_CALL*)(int32_t kind);
using FakeLastHandleFn = int32_t(SVX_CALL*)();  // handle of the last stream call

constexpr const char* kFakeText = "stand-in text";  // its SVX_ErrorCodeToString, for any code
constexpr const char* kFakeFailingId = "fail";      // stream IDs beginning so do not open
constexpr int32_t kFakeOutputHandle = 3 * 256;
constexpr int32_t kFakeInputHandle = 3 * 256 + 5;
constexpr int32_t kFakeFreeSpace = 1000;
