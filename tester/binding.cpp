/*
 * Loads the library, fills a table of function pointers from its exports, and forwards each client
 * call through that table. A wrapper first checks that the library is loaded and the export was
 * found, and otherwise answers with a result code or a text of its own. The binding also remembers
 * one output and one input handle, so callers never pass handles themselves. The order is init,
 * load, open, transfer, close, unload: closing after the unload no longer reaches the library.
 */
#include "binding.h"

#include "os.h"
#include "result_texts.h"

namespace svx {

// The Winamp plug-in folder under the English, German and Italian names of the programs folder
// (found only on Windows), then the bare name.
const char* const* DefaultLibraryNames() {
  static const char* const names[] = {
      "c:\\Program Files\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programme\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programmi\\Winamp\\Plugins\\in_Sonvexa.dll",
      BareLibraryName(),
      nullptr,
  };
  return names;
}

namespace {

// Negative on purpose: the wrappers take a handle below 0 as no open stream, while 0 is a valid
// handle.
constexpr int32_t kNoHandle = SVX_RESULT_INVALID_HANDLE;

// Accepts a null binding too, so wrappers that begin with this test can be called with one.
bool Usable(const LibraryBinding* b) {
  return b && b->loaded;
}

// The pointer type is deduced from the entry, so only the name ties an export to its signature. A
// name paired with the wrong entry would still compile.
template <typename F>
void Find(void* module, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(os::LibrarySymbol(module, name));
}

void ClearEntries(LibraryBinding* b) {
  b->ErrorCodeToString = nullptr;
  b->GetWinampParams = nullptr;
  b->GetOutputParams = nullptr;
  b->ShowAboutBox = nullptr;
  b->ShowControlPanel = nullptr;
  b->OpenAudioOutput = nullptr;
  b->CloseAudioOutput = nullptr;
  b->CanWriteOutput = nullptr;
  b->WriteOutputSamplePoints = nullptr;
  b->OpenAudioInput = nullptr;
  b->CloseAudioInput = nullptr;
  b->ReadInputSamplePoints = nullptr;
  b->CanReadInput = nullptr;
}

// The client's own texts, for when the library cannot be asked.
const char* OwnText(int32_t code) {
  // A text from the table wins. Only codes without one reach the sign test, where zero falls on
  // the side of the positive results.
  const char* text = AssignedResultText(code);
  if (text) return text;
  return code < 0 ? "unknown error code - DLL unloaded ?" : "positive results are no errors";
}

}  // namespace

// Must run before the first Binding_Load, which reads the module field to decide whether an older
// library has to go.
void Binding_Init(LibraryBinding* b) {
  ClearEntries(b);
  b->loaded = 0;
  b->module = nullptr;
  b->inputHandle = kNoHandle;
  b->outputHandle = kNoHandle;
}

int32_t Binding_Load(LibraryBinding* b, const char* path) {
  // Loading again replaces the current library. The stream handles are not reset on the way, so
  // close the streams first.
  if (b->module) Binding_Unload(b);
  bool not_found = true;
  if (path) {
    b->module = os::LibraryLoad(path, &not_found);
  } else {
    // Stops at the first name that loads. If that library then fails the export check below, later
    // names are not tried.
    for (const char* const* name = DefaultLibraryNames(); *name && !b->module; ++name) {
      b->module = os::LibraryLoad(*name, &not_found);
    }
  }
  // A given path gets a single attempt and never falls back on the default list.
  if (!b->module) return not_found ? SVX_RESULT_FILE_NOT_FOUND : SVX_RESULT_DLL_NOT_LOADED;
  void* m = b->module;
  Find(m, "SVX_ErrorCodeToString", &b->ErrorCodeToString);
  Find(m, "SVX_ShowAboutBox", &b->ShowAboutBox);
  Find(m, "SVX_ShowControlPanel", &b->ShowControlPanel);
  Find(m, "SVX_GetWinampParams", &b->GetWinampParams);
  Find(m, "SVX_GetOutputParams", &b->GetOutputParams);
  Find(m, "SVX_OpenAudioOutput", &b->OpenAudioOutput);
  Find(m, "SVX_CloseAudioOutput", &b->CloseAudioOutput);
  Find(m, "SVX_CanWriteOutput", &b->CanWriteOutput);
  Find(m, "SVX_WriteOutputSamplePoints", &b->WriteOutputSamplePoints);
  Find(m, "SVX_OpenAudioInput", &b->OpenAudioInput);
  Find(m, "SVX_CloseAudioInput", &b->CloseAudioInput);
  Find(m, "SVX_ReadInputSamplePoints", &b->ReadInputSamplePoints);
  Find(m, "SVX_CanReadInput", &b->CanReadInput);
  if (!b->OpenAudioOutput) {
    // Some other library: not ours to keep.
    os::LibraryFree(b->module);
    // Other entries may still point into the freed library. The loaded flag is 0 here, so no
    // wrapper uses them.
    b->module = nullptr;
    return SVX_RESULT_DLL_NOT_LOADED;
  }
  b->loaded = 1;
  return SVX_RESULT_NO_ERROR;
}

void Binding_Unload(LibraryBinding* b) {
  if (b->loaded) {
    // Cleared before the pause and before the entries go, because the wrappers test this flag
    // first.
    b->loaded = 0;
    // Leaves a moment for anything still inside the library (the panel's timer) to get out.
    os::SleepMs(50);
  }
  ClearEntries(b);
  if (b->module) {
    os::LibraryFree(b->module);
    b->module = nullptr;
  }
}

void Binding_Release(LibraryBinding* b) {
  if (b->module) Binding_Unload(b);
  b->loaded = 0;
}

const char* Binding_ErrorCodeToString(const LibraryBinding* b, int32_t code) {
  if (Usable(b) && b->ErrorCodeToString) return b->ErrorCodeToString(code);
  return OwnText(code);
}

int32_t Binding_ShowAboutBox(const LibraryBinding* b, void* parent) {
  // A missing library or export counts as not implemented for the about box and the control panel;
  // the parameter and stream wrappers report the library as not loaded.
  if (!Usable(b) || !b->ShowAboutBox) return SVX_RESULT_NOT_IMPLEMENTED;
  return b->ShowAboutBox(parent);
}

int32_t Binding_ShowControlPanel(const LibraryBinding* b, void* parent, void** panel_out,
                                 int32_t options, intptr_t user_value,
                                 SVX_PanelEventCallback callback) {
  if (!Usable(b) || !b->ShowControlPanel) return SVX_RESULT_NOT_IMPLEMENTED;
  return b->ShowControlPanel(parent, panel_out, options, user_value, callback);
}

int32_t Binding_GetOutputParams(const LibraryBinding* b, const char* stream_id, double* sample_rate,
                                int32_t* channels) {
  // On this early return the caller's variables stay untouched, unlike in Binding_GetWinampParams.
  if (!Usable(b) || !b->GetOutputParams) return SVX_RESULT_DLL_NOT_LOADED;
  return b->GetOutputParams(stream_id, sample_rate, channels);
}

int32_t Binding_GetWinampParams(const LibraryBinding* b, double* sample_rate, int32_t* channels,
                                int32_t* initialised, int32_t* paused) {
  // Defined values for the caller whatever happens below.
  if (sample_rate) *sample_rate = 0.0;
  if (channels) *channels = 0;
  if (initialised) *initialised = 0;
  if (paused) *paused = 0;
  if (!Usable(b) || !b->GetWinampParams) return SVX_RESULT_DLL_NOT_LOADED;
  return b->GetWinampParams(sample_rate, channels, initialised, paused);
}

int32_t Binding_OpenAudioOutput(LibraryBinding* b, const char* stream_id, const char* description,
                                double sample_rate, int32_t channels, int32_t extra1,
                                int32_t extra2) {
  if (!Usable(b) || !b->OpenAudioOutput) {
    // A refused open also forgets an earlier handle without closing it, so close the old stream
    // before opening anew.
    if (b) b->outputHandle = kNoHandle;
    return SVX_RESULT_DLL_NOT_LOADED;
  }
  int32_t r = b->OpenAudioOutput(stream_id, description, sample_rate, channels, extra1, extra2);
  // The result is both handle and error code: 3 is stored and returned as 3, while -12 is returned
  // as it is but stored as kNoHandle.
  b->outputHandle = r >= 0 ? r : kNoHandle;
  return r;
}

int32_t Binding_CanWriteOutput(const LibraryBinding* b) {
  if (!Usable(b) || !b->CanWriteOutput) return SVX_RESULT_DLL_NOT_LOADED;
  if (b->outputHandle < 0) return SVX_RESULT_OUTPUT_NOT_OPEN;
  return b->CanWriteOutput(b->outputHandle);
}

int32_t Binding_WriteOutputSamplePoints(const LibraryBinding* b, const float* samples,
                                        int32_t points, int32_t channels, int32_t timeout_ms,
                                        const SVX_ChunkInfo* chunk_info, int32_t* waited_ms) {
  // Unlike the other wrappers, no library counts as no output.
  if (!Usable(b) || b->outputHandle < 0) return SVX_RESULT_OUTPUT_NOT_OPEN;
  // Reached only with a library loaded and an output open, so here the code means that this one
  // export is missing.
  if (!b->WriteOutputSamplePoints) return SVX_RESULT_DLL_NOT_LOADED;
  return b->WriteOutputSamplePoints(b->outputHandle, samples, points, channels, timeout_ms,
                                    chunk_info, waited_ms);
}

void Binding_CloseAudioOutput(LibraryBinding* b) {
  if (!b) return;
  // Calls the library only for a handle it gave out. As the handle is reset below, a second close
  // does nothing.
  if (b->loaded && b->CloseAudioOutput && b->outputHandle >= 0) {
    b->CloseAudioOutput(b->outputHandle);
  }
  b->outputHandle = kNoHandle;
}

int32_t Binding_OpenAudioInput(LibraryBinding* b, const char* stream_id, const char* client_name,
                               double wanted_rate, double* sample_rate, int32_t channels,
                               int32_t extra1, int32_t extra2, SVX_ChunkInfo* chunk_info) {
  if (!Usable(b) || !b->OpenAudioInput) {
    if (b) b->inputHandle = kNoHandle;
    return SVX_RESULT_DLL_NOT_LOADED;
  }
  int32_t r = b->OpenAudioInput(stream_id, client_name, wanted_rate, sample_rate, channels, extra1,
                                extra2, chunk_info);
  // Same rule as for the output: any negative result leaves the input marked as closed, and the
  // caller still gets the exact code.
  b->inputHandle = r >= 0 ? r : kNoHandle;
  return r;
}

int32_t Binding_ReadInputSamplePoints(const LibraryBinding* b, float* dest, int32_t points,
                                      int32_t channels, int32_t timeout_ms,
                                      SVX_ChunkInfo* chunk_info, int32_t* waited_ms) {
  // The library is tested before the handle, so with nothing loaded a read reports the library,
  // where a write reports that no output is open.
  if (!Usable(b) || !b->ReadInputSamplePoints) return SVX_RESULT_DLL_NOT_LOADED;
  if (b->inputHandle < 0) return SVX_RESULT_INPUT_NOT_OPEN;
  return b->ReadInputSamplePoints(b->inputHandle, dest, points, channels, timeout_ms, chunk_info,
                                  waited_ms);
}

void Binding_CloseAudioInput(LibraryBinding* b) {
  if (!b) return;
  if (b->loaded && b->CloseAudioInput && b->inputHandle >= 0) {
    b->CloseAudioInput(b->inputHandle);
  }
  // Reset even when the library is already gone, so an old handle is not carried over to the next
  // one loaded.
  b->inputHandle = kNoHandle;
}

}  // namespace svx
