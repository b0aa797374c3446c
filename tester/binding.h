// The test client's run-time binding of in_Sonvexa: the library is loaded by path and each export
// is looked up by name, so that a missing library or export becomes a result code, not a failure
// to start. The client never links against the library.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// The exports as the client calls them (C calling convention; integers 32 bits but for the
// panel's pointer-sized user value).
using ErrorCodeToStringFn = const char*(SVX_CALL*)(int32_t code);
using GetWinampParamsFn = int32_t(SVX_CALL*)(double* sample_rate, int32_t* channels,
                                             int32_t* initialised, int32_t* paused);
using GetOutputParamsFn = int32_t(SVX_CALL*)(const char* stream_id, double* sample_rate,
                                             int32_t* channels);
using ShowAboutBoxFn = int32_t(SVX_CALL*)(void* parent);
using ShowControlPanelFn = int32_t(SVX_CALL*)(void* parent, void** panel_out, int32_t options,
                                              intptr_t user_value, SVX_PanelEventCallback callback);
// The two trailing integers are not read by the library; the client passes 500 and 0.
using OpenAudioOutputFn = int32_t(SVX_CALL*)(const char* stream_id, const char* description,
                                             double sample_rate, int32_t channels, int32_t extra1,
                                             int32_t extra2);
using CloseAudioOutputFn = void(SVX_CALL*)(int32_t handle);
using CanWriteOutputFn = int32_t(SVX_CALL*)(int32_t handle);
using WriteOutputSamplePointsFn = int32_t(SVX_CALL*)(int32_t handle, const float* samples,
                                                     int32_t points, int32_t channels,
                                                     int32_t timeout_ms,
                                                     const SVX_ChunkInfo* chunk_info,
                                                     int32_t* waited_ms);
using OpenAudioInputFn = int32_t(SVX_CALL*)(const char* stream_id, const char* client_name,
                                            double wanted_rate, double* sample_rate,
                                            int32_t channels, int32_t extra1, int32_t extra2,
                                            SVX_ChunkInfo* chunk_info);
using CloseAudioInputFn = void(SVX_CALL*)(int32_t handle);
using ReadInputSamplePointsFn = int32_t(SVX_CALL*)(int32_t handle, float* dest, int32_t points,
                                                   int32_t channels, int32_t timeout_ms,
                                                   SVX_ChunkInfo* chunk_info, int32_t* waited_ms);
using CanReadInputFn = int32_t(SVX_CALL*)(int32_t handle);

// One per client. Every wrapper tests `loaded` before it uses an entry, so entries may be stale
// while it is 0. A stream handle is a non-negative value from the library or exactly -17.
struct LibraryBinding {
  ErrorCodeToStringFn ErrorCodeToString;
  GetWinampParamsFn GetWinampParams;
  GetOutputParamsFn GetOutputParams;
  ShowAboutBoxFn ShowAboutBox;
  ShowControlPanelFn ShowControlPanel;
  OpenAudioOutputFn OpenAudioOutput;  // the one export a library must have
  CloseAudioOutputFn CloseAudioOutput;
  CanWriteOutputFn CanWriteOutput;
  WriteOutputSamplePointsFn WriteOutputSamplePoints;
  OpenAudioInputFn OpenAudioInput;
  CloseAudioInputFn CloseAudioInput;
  ReadInputSamplePointsFn ReadInputSamplePoints;
  CanReadInputFn CanReadInput;  // looked up, never called
  uint32_t loaded;
  void* module;
  int32_t inputHandle;
  int32_t outputHandle;
};

// The files tried, in order, when no path is given (null-terminated list).
const char* const* DefaultLibraryNames();
// The library's bare file name on this system, tried last (the loader's own search applies).
const char* BareLibraryName();

void Binding_Init(LibraryBinding* b);
// Loads the library at `path` (null: the default list) and looks up its exports: 0, -12 (file
// not found) or -2 (not loaded, or not this library).
int32_t Binding_Load(LibraryBinding* b, const char* path);
// Forgets the exports and releases the library; open streams are the caller's to close first.
void Binding_Unload(LibraryBinding* b);
void Binding_Release(LibraryBinding* b);

// The library's text for `code`, or the client's own when the library cannot answer.
const char* Binding_ErrorCodeToString(const LibraryBinding* b, int32_t code);
int32_t Binding_ShowAboutBox(const LibraryBinding* b, void* parent);
int32_t Binding_ShowControlPanel(const LibraryBinding* b, void* parent, void** panel_out,
                                 int32_t options, intptr_t user_value,
                                 SVX_PanelEventCallback callback);
int32_t Binding_GetOutputParams(const LibraryBinding* b, const char* stream_id, double* sample_rate,
                                int32_t* channels);
int32_t Binding_GetWinampParams(const LibraryBinding* b, double* sample_rate, int32_t* channels,
                                int32_t* initialised, int32_t* paused);

int32_t Binding_OpenAudioOutput(LibraryBinding* b, const char* stream_id, const char* description,
                                double sample_rate, int32_t channels, int32_t extra1,
                                int32_t extra2);
int32_t Binding_CanWriteOutput(const LibraryBinding* b);
int32_t Binding_WriteOutputSamplePoints(const LibraryBinding* b, const float* samples,
                                        int32_t points, int32_t channels, int32_t timeout_ms,
                                        const SVX_ChunkInfo* chunk_info, int32_t* waited_ms);
void Binding_CloseAudioOutput(LibraryBinding* b);

int32_t Binding_OpenAudioInput(LibraryBinding* b, const char* stream_id, const char* client_name,
                               double wanted_rate, double* sample_rate, int32_t channels,
                               int32_t extra1, int32_t extra2, SVX_ChunkInfo* chunk_info);
int32_t Binding_ReadInputSamplePoints(const LibraryBinding* b, float* dest, int32_t points,
                                      int32_t channels, int32_t timeout_ms,
                                      SVX_ChunkInfo* chunk_info, int32_t* waited_ms);
void Binding_CloseAudioInput(LibraryBinding* b);

}  // namespace svx
