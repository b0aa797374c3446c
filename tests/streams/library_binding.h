// The stream functions of in_Sonvexa, looked up at run time as any program that uses the
// library would do.
#pragma once

#include <string>

#include "sonvexa.h"

namespace svx::test {

struct StreamApi {
  void* library = nullptr;
  decltype(&SVX_OpenAudioOutput) OpenAudioOutput = nullptr;
  decltype(&SVX_CanWriteOutput) CanWriteOutput = nullptr;
  decltype(&SVX_WriteOutputSamplePoints) WriteOutputSamplePoints = nullptr;
  decltype(&SVX_CloseAudioOutput) CloseAudioOutput = nullptr;
  decltype(&SVX_OpenAudioInput) OpenAudioInput = nullptr;
  decltype(&SVX_ReadInputSamplePoints) ReadInputSamplePoints = nullptr;
  decltype(&SVX_CloseAudioInput) CloseAudioInput = nullptr;
};

// Loads the library and finds every function; false (with *error set) when one is missing.
bool LoadStreamApi(const std::string& path, StreamApi* api, std::string* error);
void UnloadStreamApi(StreamApi* api);

}  // namespace svx::test
