/*
 * Fills a table of function pointers from a library loaded at run time; the pointers stay usable
 * only until the library is unloaded, which also clears the table.
 */
#include "library_binding.h"

#include "os.h"

namespace svx::test {

namespace {

template <typename F>
bool Find(void* lib, const char* name, F* out, std::string* error) {
  *out = reinterpret_cast<F>(os::LibrarySymbol(lib, name));
  if (!*out) *error = std::string("missing export ") + name;
  return *out != nullptr;
}

}  // namespace

// After a missing export the library stays loaded in *api, so the caller still has to pass it to
// UnloadStreamApi.
bool LoadStreamApi(const std::string& path, StreamApi* api, std::string* error) {
  *api = StreamApi{};
  bool not_found = false;
  api->library = os::LibraryLoad(path.c_str(), &not_found);
  if (!api->library) {
    *error = (not_found ? "library not found: " : "library does not load: ") + path;
    return false;
  }
  void* l = api->library;
  // The chain stops at the first missing export, so *error names that one and later pointers stay
  // null.
  return Find(l, "SVX_OpenAudioOutput", &api->OpenAudioOutput, error) &&
         Find(l, "SVX_CanWriteOutput", &api->CanWriteOutput, error) &&
         Find(l, "SVX_WriteOutputSamplePoints", &api->WriteOutputSamplePoints, error) &&
         Find(l, "SVX_CloseAudioOutput", &api->CloseAudioOutput, error) &&
         Find(l, "SVX_OpenAudioInput", &api->OpenAudioInput, error) &&
         Find(l, "SVX_ReadInputSamplePoints", &api->ReadInputSamplePoints, error) &&
         Find(l, "SVX_CloseAudioInput", &api->CloseAudioInput, error);
}

void UnloadStreamApi(StreamApi* api) {
  if (api->library) os::LibraryFree(api->library);
  *api = StreamApi{};
}

}  // namespace svx::test
