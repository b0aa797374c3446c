// The start that both reader processes of the benchmarks share: load the library by path and
// open the stream as a reader that gets ChunkInfo records.
#pragma once

#include <cstdio>
#include <string>

#include "library_binding.h"
#include "sonvexa.h"

namespace svx::bench {

// 0 with *api loaded, *ci prepared and *handle open; else prints "error ..." for the parent and
// returns the exit status (3: no library, 4: no stream).
inline int OpenChildReader(const char* library, const char* id, const char* name, int channels,
                           svx::test::StreamApi* api, SVX_ChunkInfo* ci, int32_t* handle) {
  std::string error;
  if (!svx::test::LoadStreamApi(library, api, &error)) {
    printf("error %s\n", error.c_str());
    return 3;
  }
  *ci = {};
  ci->iStructSize = sizeof(SVX_ChunkInfo);
  *handle = api->OpenAudioInput(id, name, 0.0, nullptr, channels, 0, 0, ci);
  if (*handle < 0) {
    printf("error open %d\n", static_cast<int>(*handle));
    return 4;
  }
  return 0;
}

}  // namespace svx::bench
