// A stand-in for in_Sonvexa with canned answers that counts the calls it gets. Built in several
// variants, each lacking some exports (FAKE_OPEN_OUTPUT, FAKE_TEXTS, FAKE_PANEL say what is in):
// the binding must cope with every one. It keeps no shared state, so its tests run in parallel.
#include "fake_library.h"

#include <cstring>

#include "sonvexa.h"

namespace {
int g_calls[kFakeCallKinds];
int32_t g_lastHandle = -1;

void Count(FakeCall c, int32_t handle) {
  ++g_calls[c];
  g_lastHandle = handle;
}

bool Fails(const char* id) {
  return id && strncmp(id, kFakeFailingId, strlen(kFakeFailingId)) == 0;
}
}  // namespace

extern "C" {

SVX_API int32_t SVX_CALL Fake_Calls(int32_t kind) {
  return kind >= 0 && kind < kFakeCallKinds ? g_calls[kind] : -1;
}
SVX_API int32_t SVX_CALL Fake_LastHandle() {
  return g_lastHandle;
}

#ifdef FAKE_TEXTS
SVX_API const char* SVX_CALL SVX_ErrorCodeToString(int32_t) {
  return kFakeText;
}
#endif

#ifdef FAKE_PANEL
SVX_API int32_t SVX_CALL SVX_GetWinampParams(double* rate, int32_t* channels, int32_t* initialised,
                                             int32_t* paused) {
  if (rate) *rate = 22050.0;
  if (channels) *channels = 1;
  if (initialised) *initialised = 1;
  if (paused) *paused = 0;
  return 0;
}

SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void*) {
  return 0;
}

// A panel that the user closes at once: the opener hears of it through its callback.
SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void*, void** panel_out, int32_t, intptr_t user_value,
                                              SVX_PanelEventCallback callback) {
  ++g_calls[kFakeShowControlPanel];
  if (panel_out) *panel_out = nullptr;
  if (callback) callback(user_value, 10, 0, 0);
  return 0;
}
#endif

SVX_API int32_t SVX_CALL SVX_GetOutputParams(const char*, double* rate, int32_t* channels) {
  if (rate) *rate = 48000.0;
  if (channels) *channels = 2;
  return 0;
}

#ifdef FAKE_OPEN_OUTPUT
SVX_API int32_t SVX_CALL SVX_OpenAudioOutput(const char* id, const char*, double, int32_t) {
  Count(kFakeOpenAudioOutput, -1);
  return Fails(id) ? SVX_RESULT_INVALID_HANDLE : kFakeOutputHandle;
}
#endif

SVX_API int32_t SVX_CALL SVX_CanWriteOutput(int32_t handle) {
  Count(kFakeCanWriteOutput, handle);
  return kFakeFreeSpace;
}

SVX_API int32_t SVX_CALL SVX_WriteOutputSamplePoints(int32_t handle, const float*, int32_t, int32_t,
                                                     int32_t, const SVX_ChunkInfo*,
                                                     int32_t* waited) {
  Count(kFakeWriteOutputSamplePoints, handle);
  if (waited) *waited = 0;
  return kFakeFreeSpace;
}

SVX_API void SVX_CALL SVX_CloseAudioOutput(int32_t handle) {
  Count(kFakeCloseAudioOutput, handle);
}

SVX_API int32_t SVX_CALL SVX_OpenAudioInput(const char* id, const char*, double, double* rate,
                                            int32_t, int32_t, int32_t, SVX_ChunkInfo*) {
  Count(kFakeOpenAudioInput, -1);
  if (rate) *rate = Fails(id) ? 0.0 : 48000.0;
  return Fails(id) ? SVX_RESULT_INVALID_HANDLE : kFakeInputHandle;
}

SVX_API int32_t SVX_CALL SVX_ReadInputSamplePoints(int32_t handle, float* dest, int32_t points,
                                                   int32_t stride, int32_t, SVX_ChunkInfo*,
                                                   int32_t* waited) {
  Count(kFakeReadInputSamplePoints, handle);
  if (dest && points > 0 && stride > 0) memset(dest, 0, sizeof(float) * points * stride);
  if (waited) *waited = 0;
  return points;
}

SVX_API void SVX_CALL SVX_CloseAudioInput(int32_t handle) {
  Count(kFakeCloseAudioInput, handle);
}

}  // extern "C"
