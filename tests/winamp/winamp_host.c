/*
 * A player host written in C, independent of the library's sources: it declares the player's
 * input-module and output-module records itself, loads in_Sonvexa by path, fills in the host's
 * fields with a recording output module and runs one scenario per call.
 *
 *   winamp_host <scenario> <library> [arguments]     exit code 0: every check passed
 *
 * The shared layouts come from the public header; the stream functions are looked up by name.
 */
#include <math.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_os.h"
#include "sonvexa.h"

/* ---- The player's records, as its published binary interface lays them out ---------------- */
typedef struct OutModule {
  int version;
  char* description;
  intptr_t id;
  void* hMainWindow;
  void* hDllInstance;
  void (*Config)(void* hwndParent);
  void (*About)(void* hwndParent);
  void (*Init)(void);
  void (*Quit)(void);
  int (*Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms, int prebufferms);
  void (*Close)(void);
  int (*Write)(char* buf, int len);
  int (*CanWrite)(void);
  int (*IsPlaying)(void);
  int (*Pause)(int pause);
  void (*SetVolume)(int volume);
  void (*SetPan)(int pan);
  void (*Flush)(int t);
  int (*GetOutputTime)(void);
  int (*GetWrittenTime)(void);
} OutModule;

typedef struct InModule {
  int version;
  char* description;
  void* hMainWindow;
  void* hDllInstance;
  char* FileExtensions;
  int is_seekable;
  int UsesOutputPlug;
  void (*Config)(void* hwndParent);
  void (*About)(void* hwndParent);
  void (*Init)(void);
  void (*Quit)(void);
  void (*GetFileInfo)(char* file, char* title, int* length_in_ms);
  int (*InfoBox)(char* file, void* hwndParent);
  int (*IsOurFile)(char* fn);
  int (*Play)(char* fn);
  void (*Pause)(void);
  void (*UnPause)(void);
  int (*IsPaused)(void);
  void (*Stop)(void);
  int (*GetLength)(void);
  int (*GetOutputTime)(void);
  void (*SetOutputTime)(int time_in_ms);
  void (*SetVolume)(int volume);
  void (*SetPan)(int pan);
  void (*SAVSAInit)(int maxlatency_in_ms, int srate);
  void (*SAVSADeInit)(void);
  void (*SAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
  int (*SAGetMode)(void);
  int (*SAAdd)(void* data, int timestamp, int csa);
  void (*VSAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
  int (*VSAGetMode)(int* spectrumNch, int* waveNch);
  int (*VSAAdd)(void* data, int timestamp);
  void (*VSASetInfo)(int srate, int nch);
  int (*dsp_isactive)(void);
  int (*dsp_dosamples)(short int* samples, int numsamples, int bps, int nch, int srate);
  void (*EQSet)(int on, char data[10], int preamp);
  void (*SetInfo)(int bitrate, int srate, int stereo, int synched);
  OutModule* outMod;
} InModule;

#define HOST_P sizeof(void*)
_Static_assert(offsetof(InModule, Config) == (HOST_P == 4 ? 28 : 48), "InModule.Config");
_Static_assert(offsetof(InModule, outMod) == (HOST_P == 4 ? 148 : 288), "InModule.outMod");
_Static_assert(sizeof(InModule) == (HOST_P == 4 ? 152 : 296), "InModule size");
_Static_assert(offsetof(OutModule, GetWrittenTime) == 19 * HOST_P, "OutModule.GetWrittenTime");

/* ---- The library's exports ------------------------------------------------------------------ */
typedef InModule* (*GetInModuleFn)(void);
typedef int32_t(SVX_CALL* OpenOutputFn)(const char*, const char*, double, int32_t);
typedef int32_t(SVX_CALL* WriteFn)(int32_t, const float*, int32_t, int32_t, int32_t,
                                   const SVX_ChunkInfo*, int32_t*);
typedef void(SVX_CALL* CloseFn)(int32_t);
typedef int32_t(SVX_CALL* OpenInputFn)(const char*, const char*, double, double*, int32_t, int32_t,
                                       int32_t, SVX_ChunkInfo*);
typedef int32_t(SVX_CALL* ReadFn)(int32_t, float*, int32_t, int32_t, int32_t, SVX_ChunkInfo*,
                                  int32_t*);
typedef int32_t(SVX_CALL* WinampParamsFn)(double*, int32_t*, int32_t*, int32_t*);

static void* g_lib;
static InModule* g_in;
static OpenOutputFn OpenOutput;
static WriteFn WriteOutput;
static CloseFn CloseOutput;
static OpenInputFn OpenInput;
static ReadFn ReadInput;
static CloseFn CloseInput;
static WinampParamsFn GetWinampParams;
static SVX_SourceTable* g_table;

/* ---- Checks -----------------------------------------------------------------------------------
 */
static int g_failures;

static void Fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fprintf(stdout, "FAIL: ");
  vfprintf(stdout, fmt, ap);
  fprintf(stdout, "\n");
  fflush(stdout);
  va_end(ap);
  ++g_failures;
}

#define CHECK_INT(what, got, want)                                                         \
  do {                                                                                     \
    long long g_ = (long long)(got), w_ = (long long)(want);                               \
    if (g_ != w_) Fail("%s:%d %s: got %lld, want %lld", __FILE__, __LINE__, what, g_, w_); \
  } while (0)
#define CHECK_STR(what, got, want)                                                            \
  do {                                                                                        \
    const char* g_ = (got);                                                                   \
    if (!g_ || strcmp(g_, (want)) != 0)                                                       \
      Fail("%s:%d %s: got \"%s\", want \"%s\"", __FILE__, __LINE__, what, g_ ? g_ : "(null)", \
           (want));                                                                           \
  } while (0)
#define CHECK(what, cond)                                    \
  do {                                                       \
    if (!(cond)) Fail("%s:%d %s", __FILE__, __LINE__, what); \
  } while (0)

/* ---- The recording output module ------------------------------------------------------------ */
#define PCM_CAP (2 * 1024 * 1024)
#define WRITE_CAP 16384
#define PCM_BUFFER_BYTES 4608

static atomic_int g_canwrite; /* bytes CanWrite reports */
static atomic_int g_canwrite_calls;
static int g_last_canwrite = -1; /* play thread only */
static int g_open_result = 150;  /* latency, or negative */
static int g_open_args[5], g_open_calls, g_close_calls, g_setvol_last, g_setpan_last;
static int g_setinfo_args[4], g_savsainit_args[2], g_vsasetinfo_args[2], g_deinit_calls;
static atomic_int g_pause_last, g_pause_calls;
static atomic_int g_written_time;

static short g_pcm[PCM_CAP]; /* every Write, one after another */
static short g_vis[PCM_CAP]; /* every SAAddPCMData block */
static int g_write_len[WRITE_CAP];
static atomic_int g_writes, g_pcm_count, g_vis_count, g_sa_calls, g_vsa_calls;
static atomic_int g_inside_write, g_violations;
static int g_expect_channels; /* channels the visualisation calls must carry */
static const void* g_sa_pointer;
static int g_sa_time;
static int g_dsp_mode; /* 0 off; else dsp_dosamples returns by mode */
static int g_dsp_args_bad;
static int g_dsp_rate; /* the rate the DSP call must carry */
static void (*g_after_write)(int index);

static int BlockPoints(int channels) {
  int bytes = channels * 2 < 1 ? 1 : channels * 2;
  int points = 2304 / bytes;
  return points > 576 ? 576 : points;
}

static void Violation(const char* what) {
  atomic_fetch_add(&g_violations, 1);
  fprintf(stdout, "violation: %s\n", what);
}

static int OutOpen(int rate, int ch, int bps, int buf, int pre) {
  g_open_args[0] = rate, g_open_args[1] = ch, g_open_args[2] = bps, g_open_args[3] = buf;
  g_open_args[4] = pre;
  ++g_open_calls;
  return g_open_result;
}
static void OutClose(void) {
  ++g_close_calls;
}
static int OutCanWrite(void) {
  atomic_fetch_add(&g_canwrite_calls, 1);
  g_last_canwrite = atomic_load(&g_canwrite);
  return g_last_canwrite;
}
static int OutWrite(char* data, int len) {
  if (atomic_fetch_add(&g_inside_write, 1) != 0) Violation("two threads write at once");
  if (len < 0 || len > PCM_BUFFER_BYTES) Violation("write length outside the PCM buffer");
  if (len > g_last_canwrite) Violation("wrote more than CanWrite allowed");
  int index = atomic_load(&g_writes);
  if (!HostThreadBelowNormal()) Violation("play thread not at below-normal priority");
  int have = atomic_load(&g_pcm_count);
  int samples = len > 0 ? len / 2 : 0;
  if (index < WRITE_CAP && have + samples <= PCM_CAP) {
    memcpy(g_pcm + have, data, (size_t)samples * 2);
    g_write_len[index] = len;
    atomic_store(&g_pcm_count, have + samples);
  }
  atomic_store(&g_writes, index + 1);
  if (g_after_write) g_after_write(index);
  atomic_fetch_sub(&g_inside_write, 1);
  return 0;
}
static int OutPause(int pause) {
  atomic_store(&g_pause_last, pause);
  atomic_fetch_add(&g_pause_calls, 1);
  return 0;
}
static void OutSetVolume(int v) {
  g_setvol_last = v;
}
static void OutSetPan(int p) {
  g_setpan_last = p;
}
static int OutGetOutputTime(void) {
  return 4321;
}
static int OutGetWrittenTime(void) {
  return atomic_fetch_add(&g_written_time, 7);
}
static int OutIsPlaying(void) {
  return 0;
}
static void OutFlush(int t) {
  (void)t;
}
static void OutNop(void) {}
static void OutNopWindow(void* w) {
  (void)w;
}

static OutModule g_out = {0x10,
                          "recording output",
                          0,
                          NULL,
                          NULL,
                          OutNopWindow,
                          OutNopWindow,
                          OutNop,
                          OutNop,
                          OutOpen,
                          OutClose,
                          OutWrite,
                          OutCanWrite,
                          OutIsPlaying,
                          OutPause,
                          OutSetVolume,
                          OutSetPan,
                          OutFlush,
                          OutGetOutputTime,
                          OutGetWrittenTime};

/* The host's own functions in the input module. */
static void SAVSAInit(int latency, int rate) {
  g_savsainit_args[0] = latency, g_savsainit_args[1] = rate;
}
static void SAVSADeInit(void) {
  ++g_deinit_calls;
}
static void SAAddPCMData(void* pcm, int nch, int bps, int t) {
  atomic_fetch_add(&g_sa_calls, 1);
  if (nch != g_expect_channels || bps != 16) Violation("visualisation format");
  g_sa_pointer = pcm;
  g_sa_time = t;
  int samples = BlockPoints(nch) * nch;
  int have = atomic_load(&g_vis_count);
  if (samples > 0 && have + samples <= PCM_CAP) {
    memcpy(g_vis + have, pcm, (size_t)samples * 2);
    atomic_store(&g_vis_count, have + samples);
  }
}
static void VSAAddPCMData(void* pcm, int nch, int bps, int t) {
  atomic_fetch_add(&g_vsa_calls, 1);
  if (pcm != g_sa_pointer || t != g_sa_time || nch != g_expect_channels || bps != 16) {
    Violation("VSAAddPCMData differs from SAAddPCMData");
  }
}
static void VSASetInfo(int rate, int nch) {
  g_vsasetinfo_args[0] = rate, g_vsasetinfo_args[1] = nch;
}
static int DspIsActive(void) {
  return g_dsp_mode != 0;
}
static int DspDoSamples(short* samples, int n, int bps, int nch, int rate) {
  if (samples == NULL || bps != 16 || nch != g_expect_channels || rate != g_dsp_rate ||
      n != BlockPoints(nch)) {
    ++g_dsp_args_bad;
  }
  switch (g_dsp_mode) {
    case 1:
      return n / 2; /* a DSP plug-in that returns fewer points */
    case 2:
      return 0;
    case 3:
      return -5;
    default:
      return 100000; /* more than the buffer holds */
  }
}
static void SetInfo(int a, int b, int c, int d) {
  g_setinfo_args[0] = a, g_setinfo_args[1] = b, g_setinfo_args[2] = c, g_setinfo_args[3] = d;
}
static int SAGetMode(void) {
  return 0;
}
static int SAAdd(void* d, int t, int c) {
  (void)d, (void)t, (void)c;
  return 0;
}
static int VSAGetMode(int* a, int* b) {
  (void)a, (void)b;
  return 0;
}
static int VSAAdd(void* d, int t) {
  (void)d, (void)t;
  return 0;
}

static void ResetRecording(void) {
  atomic_store(&g_writes, 0);
  atomic_store(&g_pcm_count, 0);
  atomic_store(&g_vis_count, 0);
  atomic_store(&g_sa_calls, 0);
  atomic_store(&g_vsa_calls, 0);
  atomic_store(&g_canwrite_calls, 0);
}

/* Lets the play thread run until it has written `count` more blocks (or `ms` pass), then holds
 * it again. Returns the number written. */
static int g_stop_after = -1;
static void StopAfterHook(int index) {
  if (index + 1 >= g_stop_after) atomic_store(&g_canwrite, 0);
}
static int RunBlocks(int count, int ms) {
  g_stop_after = atomic_load(&g_writes) + count;
  g_after_write = StopAfterHook;
  atomic_store(&g_canwrite, 1 << 20);
  for (long long end = HostNowMs() + ms;
       atomic_load(&g_writes) < g_stop_after && HostNowMs() < end;) {
    HostSleepMs(2);
  }
  atomic_store(&g_canwrite, 0);
  HostSleepMs(30); /* a pass that had begun ends */
  g_after_write = NULL;
  return atomic_load(&g_writes);
}

/* ---- Set-up ------------------------------------------------------------------------------------
 */
static void* Need(const char* name) {
  void* p = HostSymbol(g_lib, name);
  if (!p) {
    printf("FAIL: the library does not export %s\n", name);
    exit(2);
  }
  return p;
}

static void LoadHost(const char* path) {
  g_lib = HostLoadLibrary(path);
  if (!g_lib) {
    printf("FAIL: cannot load %s\n", path);
    exit(2);
  }
  OpenOutput = (OpenOutputFn)Need("SVX_OpenAudioOutput");
  WriteOutput = (WriteFn)Need("SVX_WriteOutputSamplePoints");
  CloseOutput = (CloseFn)Need("SVX_CloseAudioOutput");
  OpenInput = (OpenInputFn)Need("SVX_OpenAudioInput");
  ReadInput = (ReadFn)Need("SVX_ReadInputSamplePoints");
  CloseInput = (CloseFn)Need("SVX_CloseAudioInput");
  GetWinampParams = (WinampParamsFn)Need("SVX_GetWinampParams");
  g_table = (SVX_SourceTable*)HostMapShared("Sonvexa_SourceTable", sizeof(SVX_SourceTable));
  if (!g_table) {
    printf("FAIL: no source table\n");
    exit(2);
  }
}

static void StartPlayer(void) {
  GetInModuleFn get = (GetInModuleFn)Need("winampGetInModule2");
  g_in = get();
  if (!g_in) {
    printf("FAIL: winampGetInModule2 returned NULL\n");
    exit(2);
  }
  /* What the player fills in. */
  g_in->hMainWindow = (void*)(intptr_t)0x1234;
  g_in->hDllInstance = g_lib;
  g_in->SAVSAInit = SAVSAInit;
  g_in->SAVSADeInit = SAVSADeInit;
  g_in->SAAddPCMData = SAAddPCMData;
  g_in->SAGetMode = SAGetMode;
  g_in->SAAdd = SAAdd;
  g_in->VSAAddPCMData = VSAAddPCMData;
  g_in->VSAGetMode = VSAGetMode;
  g_in->VSAAdd = VSAAdd;
  g_in->VSASetInfo = VSASetInfo;
  g_in->dsp_isactive = DspIsActive;
  g_in->dsp_dosamples = DspDoSamples;
  g_in->SetInfo = SetInfo;
  g_in->outMod = &g_out;
  g_in->Init();
  g_in->Quit(); /* every kind of event is logged once more from here */
}

static SVX_SourceEntry* EntryNamed(const char* id) {
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    if (strncmp(g_table->entries[i].StreamID, id, sizeof(g_table->entries[i].StreamID)) == 0) {
      return &g_table->entries[i];
    }
  }
  return NULL;
}

static SVX_StreamBuffer* MapBuffer(const char* id) {
  char name[80];
  snprintf(name, sizeof(name), "SonvexaBuffer_%s", id);
  return (SVX_StreamBuffer*)HostMapShared(name, sizeof(SVX_StreamBuffer));
}

/* Slots of a buffer that are in use under a reader name. */
static int SlotsNamed(const SVX_StreamBuffer* b, const char* reader, int* index) {
  int count = 0;
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    if ((b->slots[j].iSlotFlags & SVX_SLOT_IN_USE) &&
        strcmp(b->slots[j].szReaderName, reader) == 0) {
      if (index) *index = j;
      ++count;
    }
  }
  return count;
}

static const char* NewestEvent(void) {
  int head = g_table->iEventHead;
  if (head < 0 || head >= SVX_EVENT_COUNT) return "";
  return g_table->events[(head + SVX_EVENT_COUNT - 1) % SVX_EVENT_COUNT].szText;
}

static char* Repeat(char c, size_t n, const char* prefix) {
  size_t p = strlen(prefix);
  char* s = (char*)malloc(p + n + 1);
  memcpy(s, prefix, p);
  memset(s + p, c, n);
  s[p + n] = 0;
  return s;
}

static int FileExists(const char* dir, const char* name) {
  char path[1024];
  snprintf(path, sizeof(path), "%s_%s", dir, name);
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}
static void TouchFile(const char* dir, const char* name) {
  char path[1024];
  snprintf(path, sizeof(path), "%s_%s", dir, name);
  FILE* f = fopen(path, "wb");
  if (f) fclose(f);
}
static int WaitForFile(const char* dir, const char* name, int ms) {
  for (long long end = HostNowMs() + ms; HostNowMs() < end; HostSleepMs(10)) {
    if (FileExists(dir, name)) return 1;
  }
  printf("FAIL: no %s_%s\n", dir, name);
  ++g_failures;
  return 0;
}

/* ---- The test signal and its PCM ------------------------------------------------------------ */
/* Spans -2 .. +2 in steps of 1/1000 with exact -1, +1, 0.5, 1.5, -2 and not-a-number mixed in. */
static float SignalValue(long long k, int c) {
  long long m = (k * 7 + c * 131) % 1009;
  switch (m) {
    case 5:
      return NAN;
    case 6:
      return -1.0f;
    case 7:
      return 1.0f;
    case 8:
      return 0.5f;
    case 9:
      return 1.5f;
    case 10:
      return -2.0f;
    default:
      return (float)((double)((k * 37 + c * 11) % 4001 - 2000) / 1000.0);
  }
}
static short PcmOf(float f) {
  double v = f;
  if (!(v >= -1.0)) v = -1.0;
  if (v > 1.0) v = 1.0;
  return (short)(v * 32767.0);
}

/* ---- Scenarios ------------------------------------------------------------------------------ */

/* The record, the name checks, titles, the once-per-kind status texts and long or null names. */
static int ScenarioModule(void) {
  g_in = ((GetInModuleFn)Need("winampGetInModule2"))();
  CHECK("module record", g_in != NULL);
  if (!g_in) return 1;
  CHECK_INT("version", g_in->version, 0x100);
  CHECK_STR("description", g_in->description, "Input from Sonvexa v2.7");
  CHECK("no extensions",
        g_in->FileExtensions && g_in->FileExtensions[0] == 0 && g_in->FileExtensions[1] == 0);
  CHECK_INT("is_seekable", g_in->is_seekable, 0);
  CHECK_INT("UsesOutputPlug", g_in->UsesOutputPlug, 1);
  CHECK("callbacks", g_in->Config && g_in->About && g_in->Init && g_in->Quit && g_in->GetFileInfo &&
                         g_in->InfoBox && g_in->IsOurFile && g_in->Play && g_in->Pause &&
                         g_in->UnPause && g_in->IsPaused && g_in->Stop && g_in->GetLength &&
                         g_in->GetOutputTime && g_in->SetOutputTime && g_in->SetVolume &&
                         g_in->SetPan && g_in->EQSet);
  CHECK("player's fields empty", !g_in->SAVSAInit && !g_in->SAAddPCMData && !g_in->dsp_dosamples &&
                                     !g_in->SetInfo && !g_in->outMod);
  CHECK("SVX_GetWinampParams with a leading underscore",
        HostSymbol(g_lib, "_SVX_GetWinampParams") == (void*)GetWinampParams);
  StartPlayer();

  /* Quit clears every kind, then each is logged once more. */
  g_in->Quit();
  CHECK_STR("Quit status", g_table->szStatusText, "Winamp called 'Quit'");
  CHECK_STR("Quit event", NewestEvent(), "Winamp called 'Quit'");
  CHECK_INT("flags after Quit", g_table->iPlayerEventFlags, 0x80);
  ((GetInModuleFn)Need("winampGetInModule2"))();
  CHECK_STR("GetInModule2 status", g_table->szStatusText, "Winamp called 'GetInModule2'");
  g_in->Stop();
  CHECK_STR("Stop status", g_table->szStatusText, "Winamp: Stopped !");
  CHECK_STR("Stop event", NewestEvent(), "Winamp: Stopped !");
  int changes = g_table->iChangeCount;
  g_in->Stop();
  CHECK_INT("second Stop logs nothing", g_table->iChangeCount, changes);
  g_in->Quit();
  g_in->Stop();
  CHECK_STR("Stop after Quit", g_table->szStatusText, "Winamp: Stopped !");

  /* The name checks; every call writes the status line but no event. */
  static const struct {
    const char* name;
    int ours;
  } kNames[] = {{"audi://VLF", 1}, {"tone://440", 1}, {"audi://", 1},
                {"AUDI://VLF", 0}, {"audi:/x", 0},    {"tone:/", 0},
                {"tone", 0},       {"", 0},           {NULL, 0}};
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    const char* event = NewestEvent();
    char event_before[256];
    snprintf(event_before, sizeof(event_before), "%s", event);
    changes = g_table->iChangeCount;
    CHECK_INT(kNames[i].name ? kNames[i].name : "NULL", g_in->IsOurFile((char*)kNames[i].name),
              kNames[i].ours);
    char want[300];
    snprintf(want, sizeof(want), "Winamp: IsOurFile(%s)", kNames[i].name ? kNames[i].name : "NULL");
    CHECK_STR("IsOurFile status", g_table->szStatusText, want);
    CHECK("IsOurFile bumps the change count", g_table->iChangeCount != changes);
    CHECK_STR("IsOurFile adds no event", NewestEvent(), event_before);
    CHECK("IsOurFile flag", g_table->iPlayerEventFlags & 0x02);
  }
  char* long_name = Repeat('x', 5000, "audi://");
  CHECK_INT("long name is ours", g_in->IsOurFile(long_name), 1);
  CHECK_INT("IsOurFile status cut", strlen(g_table->szStatusText), 255);
  CHECK("IsOurFile status start",
        strncmp(g_table->szStatusText, "Winamp: IsOurFile(audi://xx", 27) == 0);

  /* Titles and lengths while nothing plays. */
  char title[2048];
  int length = 0;
  memset(title, 'Q', sizeof(title));
  title[sizeof(title) - 1] = 0;
  g_in->GetFileInfo(long_name, title, &length);
  CHECK_STR("title", title, "Sonvexa not ready to play");
  CHECK_INT("length", length, -1000);
  CHECK_INT("GetFileInfo status cut", strlen(g_table->szStatusText), 255);
  CHECK("GetFileInfo status",
        strncmp(g_table->szStatusText, "Winamp: GetFileInfo(audi://xx", 29) == 0);
  CHECK_INT("GetFileInfo event cut", strlen(NewestEvent()), 255);
  g_in->Quit();
  g_in->GetFileInfo(NULL, NULL, NULL);
  CHECK_STR("GetFileInfo of nothing", g_table->szStatusText, "Winamp: GetFileInfo(NULL,NULL).");
  g_in->GetFileInfo("tone://1", NULL, &length);

  CHECK_INT("GetLength", g_in->GetLength(), -1000);
  CHECK_INT("InfoBox", g_in->InfoBox(long_name, NULL), 0);
  CHECK_INT("InfoBox of nothing", g_in->InfoBox(NULL, NULL), 0);
  CHECK_INT("GetOutputTime", g_in->GetOutputTime(), 4321);
  g_in->SetVolume(77);
  g_in->SetPan(-12);
  CHECK_INT("SetVolume passed on", g_setvol_last, 77);
  CHECK_INT("SetPan passed on", g_setpan_last, -12);
  g_in->SetOutputTime(1000);
  char eq[10] = {0};
  g_in->EQSet(1, eq, 3);

  /* Nothing plays: pause, the paused flag and the parameters leave everything alone. */
  g_in->Pause();
  g_in->UnPause();
  CHECK_INT("IsPaused", g_in->IsPaused(), 0);
  CHECK_INT("no output pause", atomic_load(&g_pause_calls), 0);
  double rate = 12.5;
  int32_t ch = 91, init = 92, paused = 93;
  CHECK_INT("GetWinampParams without play", GetWinampParams(&rate, &ch, &init, &paused), -17);
  CHECK("outputs untouched", rate == 12.5 && ch == 91 && init == 92 && paused == 93);
  CHECK_INT("GetWinampParams of nothing", GetWinampParams(NULL, NULL, NULL, NULL), -17);

  /* Play of names that are not ours, or no name, plays nothing and stays safe. */
  g_in->Quit();
  CHECK_INT("Play(NULL)", g_in->Play(NULL), 0);
  CHECK_INT("no thread for NULL", atomic_load(&g_canwrite_calls), 0);
  g_in->Stop();
  CHECK_INT("Play(not ours)", g_in->Play("http://x"), 0);
  g_in->Stop();
  free(long_name);
  return g_failures ? 1 : 0;
}

/* Checks recorded tone blocks [first, last) against a sine from `phase` with the frequency that
 * freq_of(block) gives; returns the phase after them. */
static double CheckTone(int first, int last, int channels, double phase, const float* freqs,
                        const short* pcm, const char* what) {
  int n = BlockPoints(channels);
  int bad = 0;
  for (int b = first; b < last; ++b) {
    double inc = 6.28318 * freqs[b] * 2.2675736961451248e-05;
    for (int i = 0; i < n; ++i) {
      int want = (int)(sin(phase) * 4096.0);
      for (int c = 0; c < channels; ++c) {
        int got = pcm[((size_t)b * n + i) * channels + c];
        if (abs(got - want) > 1 && bad++ < 5) {
          Fail("%s: block %d point %d channel %d: %d, want %d", what, b, i, c, got, want);
        }
      }
      phase += inc;
      if (phase > 6.28318) phase -= 6.28318;
    }
  }
  return phase;
}

static float g_freq_after;
static SVX_SourceEntry* g_tone_entry;
static void ChangeFrequencyHook(int index) {
  if (index == 2) g_tone_entry->fToneFrequency = g_freq_after; /* takes effect with block 3 */
  StopAfterHook(index);
}

/* tone://440 at the stream's rate: format calls, samples and frequency, a frequency change
 * between blocks, pacing by CanWrite, iDisableOutput, DSP plug-ins, pause and Stop. */
static int ScenarioTone(double stream_rate, int channels, int want_rate) {
  StartPlayer();
  g_expect_channels = channels;
  const int n = BlockPoints(channels), bytes = n * channels * 2;
  int32_t out = OpenOutput("440", "tone test", stream_rate, channels);
  CHECK("stream 440", out >= 0);
  atomic_store(&g_canwrite, bytes - 1); /* less than a block: nothing is written */
  CHECK_INT("Play", g_in->Play("tone://440"), 0);
  CHECK_INT("Open rate", g_open_args[0], want_rate);
  CHECK_INT("Open channels", g_open_args[1], channels);
  CHECK_INT("Open bits", g_open_args[2], 16);
  CHECK("Open lengths", g_open_args[3] == -1 && g_open_args[4] == -1);
  CHECK_INT("SetInfo kbps", g_setinfo_args[0], want_rate * 16 * channels / 1000);
  CHECK_INT("SetInfo kHz", g_setinfo_args[1], want_rate / 1000);
  CHECK("SetInfo channels, synched", g_setinfo_args[2] == channels && g_setinfo_args[3] == 1);
  CHECK("SAVSAInit", g_savsainit_args[0] == 150 && g_savsainit_args[1] == want_rate);
  CHECK("VSASetInfo", g_vsasetinfo_args[0] == want_rate && g_vsasetinfo_args[1] == channels);
  CHECK_INT("SetVolume", g_setvol_last, -666);
  g_tone_entry = EntryNamed("440");
  CHECK("entry 440", g_tone_entry != NULL);
  if (!g_tone_entry) return 1;
  CHECK("frequency", g_tone_entry->fToneFrequency == 440.0f);
  CHECK_INT("mode", g_tone_entry->iPlayerMode, 5);
  CHECK_STR("running", g_table->szStatusText, "WA_Play(tone://440): running");
  char title[2048];
  int length = 0;
  g_in->GetFileInfo("anything", title, &length);
  CHECK_STR("tone title", title, "440.0 Hz Tone");
  g_tone_entry->iPlayerMode = 3; /* another process's panel may set any mode */
  g_in->GetFileInfo(NULL, title, NULL);
  CHECK_STR("title of another mode", title, "Audio Player mode #3 ?");
  g_tone_entry->iPlayerMode = 5;
  CHECK_INT("tone length", length, -1000);
  double rate = 0;
  int32_t ch = 0, init = -1, paused = -1;
  CHECK_INT("GetWinampParams", GetWinampParams(&rate, &ch, &init, &paused), 0);
  CHECK("params", rate == g_tone_entry->dSampleRate && ch == channels && paused == 0);
  CHECK_INT("not initialised before Init", init, 0);
  g_in->Init();                  /* now a stream is open: the player counts as initialised */
  g_dsp_rate = (int)stream_rate; /* Init takes the stream's rate, truncated, not snapped */
  CHECK_INT("Init", g_tone_entry->iPlayerInitialised, 1);
  CHECK_INT("params after Init", GetWinampParams(NULL, NULL, &init, NULL), 0);
  CHECK_INT("initialised out", init, 1);

  /* A few polls, however slowly a loaded machine lets the play thread run. */
  for (int i = 0; i < 1000 && atomic_load(&g_canwrite_calls) < 3; ++i) HostSleepMs(10);
  CHECK_INT("no write while less than a block fits", atomic_load(&g_writes), 0);
  CHECK("CanWrite polled", atomic_load(&g_canwrite_calls) > 0);

  /* Eight blocks; the frequency changes to 1000 Hz after the third. */
  float freqs[16];
  for (int i = 0; i < 16; ++i) freqs[i] = i < 3 ? 440.0f : 1000.0f;
  g_freq_after = 1000.0f;
  g_stop_after = 8;
  g_after_write = ChangeFrequencyHook;
  atomic_store(&g_canwrite, 1 << 20);
  for (long long end = HostNowMs() + 10000; atomic_load(&g_writes) < 8 && HostNowMs() < end;)
    HostSleepMs(2);
  HostSleepMs(30);
  g_after_write = NULL;
  CHECK_INT("blocks", atomic_load(&g_writes), 8);
  for (int i = 0; i < 8; ++i) CHECK_INT("block bytes", g_write_len[i], bytes);
  double phase = CheckTone(0, 8, channels, 0.0, freqs, g_pcm, "tone");
  CHECK_INT("visualisation calls", atomic_load(&g_sa_calls), 8);
  CHECK_INT("VSA calls", atomic_load(&g_vsa_calls), 8);
  CHECK("visualisation sees the block", memcmp(g_vis, g_pcm, (size_t)8 * bytes) == 0);

  /* iDisableOutput: zeros of full length to the output, the signal to the visualisations. */
  ResetRecording();
  g_tone_entry->iDisableOutput = 1;
  RunBlocks(2, 10000);
  g_tone_entry->iDisableOutput = 0;
  CHECK_INT("disabled blocks", atomic_load(&g_writes), 2);
  int zeros = 1;
  for (int i = 0; i < 2 * n * channels; ++i) zeros &= g_pcm[i] == 0;
  CHECK("silence of full length", zeros && g_write_len[0] == bytes && g_write_len[1] == bytes);
  phase = CheckTone(0, 2, channels, phase, freqs + 8, g_vis, "visualised tone");

  /* DSP plug-ins: fewer points, none, a negative count and more than the buffer holds. */
  static const struct {
    int mode, length;
  } kDsp[] = {{1, -1}, {2, 0}, {3, 0}, {4, PCM_BUFFER_BYTES}};
  for (size_t i = 0; i < sizeof(kDsp) / sizeof(kDsp[0]); ++i) {
    ResetRecording();
    g_dsp_mode = kDsp[i].mode;
    RunBlocks(1, 10000);
    int want = kDsp[i].length < 0 ? (n / 2) * channels * 2 : kDsp[i].length;
    CHECK_INT("DSP write length", g_write_len[0], want);
  }
  g_dsp_mode = 0;
  CHECK_INT("DSP arguments", g_dsp_args_bad, 0);

  /* Pause and unpause: the output is paused, the flag shared, each logged. */
  g_in->Pause();
  CHECK("output paused", atomic_load(&g_pause_last) == 1 && g_in->IsPaused() == 1);
  CHECK_INT("shared paused flag", g_tone_entry->iPaused, 1);
  CHECK_INT("params paused", GetWinampParams(NULL, NULL, NULL, &paused), 0);
  CHECK_INT("paused out", paused, 1);
  CHECK_STR("Paused status", g_table->szStatusText, "Winamp: Paused !");
  g_in->UnPause();
  CHECK("output unpaused", atomic_load(&g_pause_last) == 0 && g_in->IsPaused() == 0);
  CHECK_STR("UnPaused status", g_table->szStatusText, "Winamp: UnPaused !");
  CHECK_STR("UnPaused event", NewestEvent(), "Winamp: UnPaused !");
  g_in->Pause();
  CHECK_STR("Paused again after UnPause", g_table->szStatusText, "Winamp: Paused !");
  g_in->UnPause();

  g_in->Quit();
  CHECK_INT("Quit clears initialised", g_tone_entry->iPlayerInitialised, 0);

  /* Stop: thread ended, output closed, connection gone. */
  int closes = g_close_calls;
  atomic_store(&g_canwrite, 1 << 20);
  HostSleepMs(20);
  g_in->Stop();
  int after_stop = atomic_load(&g_writes);
  HostSleepMs(60);
  CHECK_INT("no write after Stop", atomic_load(&g_writes), after_stop);
  CHECK_INT("output closed", g_close_calls, closes + 1);
  CHECK("SAVSADeInit", g_deinit_calls > 0);
  CHECK_INT("params after Stop", GetWinampParams(&rate, NULL, NULL, NULL), -17);

  /* Frequency 0 and a name without digits give silence at the output's pace. */
  static const char* kSilent[] = {"tone://0", "tone://abc"};
  int32_t silent_out[2];
  for (int i = 0; i < 2; ++i)
    silent_out[i] = OpenOutput(kSilent[i] + 7, "silent tone", stream_rate, channels);
  for (int i = 0; i < 2; ++i) {
    ResetRecording();
    atomic_store(&g_canwrite, 0);
    g_in->Play((char*)kSilent[i]);
    SVX_SourceEntry* e = EntryNamed(kSilent[i] + 7);
    CHECK("silent tone entry", e && e->fToneFrequency == 0.0f);
    RunBlocks(3, 10000);
    CHECK_INT("silent blocks", atomic_load(&g_writes), 3);
    int silent = 1;
    for (int k = 0; k < 3 * n * channels; ++k) silent &= g_pcm[k] == 0;
    CHECK("zeros", silent);
    g_in->Stop();
  }
  for (int i = 0; i < 2; ++i) CloseOutput(silent_out[i]);
  /* A sign. */
  atomic_store(&g_canwrite, 0);
  g_in->Play("tone://-25x");
  SVX_SourceEntry* e = EntryNamed("-25x");
  CHECK("signed frequency", e && e->fToneFrequency == -25.0f);
  g_in->Stop();
  CloseOutput(out);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

/* audi://<id> written by another process: every point of every channel, over several wraps of
 * the ring, with another reader of this process that joined first. The writer is told to start
 * through files in `dir`. */
static int ScenarioStream(const char* dir, const char* id, int channels, long long points,
                          int want_rate) {
  StartPlayer();
  g_expect_channels = channels;
  const int n = BlockPoints(channels), bytes = n * channels * 2;
  if (!WaitForFile(dir, "open", 20000)) return 1;
  double rate = 0;
  SVX_ChunkInfo ci;
  memset(&ci, 0, sizeof(ci));
  ci.iStructSize = sizeof(ci);
  int32_t first = OpenInput(id, "first reader", -1.0, &rate, channels, 0, 0, &ci);
  CHECK("first reader", first >= 0);
  char name[200];
  snprintf(name, sizeof(name), "audi://%s", id);
  atomic_store(&g_canwrite, 1 << 20);
  CHECK_INT("Play", g_in->Play(name), 0);
  CHECK_INT("Open rate", g_open_args[0], want_rate);
  CHECK_INT("Open channels", g_open_args[1], channels);
  SVX_SourceEntry* e = EntryNamed(id);
  CHECK("stream mode", e && e->iPlayerMode == 1);
  char title[2048];
  g_in->GetFileInfo(name, title, NULL);
  CHECK_STR("stream title", title, "input from Sonvexa");
  TouchFile(dir, "ready");

  /* The first reader reads everything the writer sends, beside the player. */
  float* buf = (float*)malloc(sizeof(float) * 4096 * channels);
  long long got = 0;
  int bad = 0;
  for (long long end = HostNowMs() + 60000; got < points && HostNowMs() < end;) {
    int want = points - got < 4096 ? (int)(points - got) : 4096;
    int32_t r = ReadInput(first, buf, want, channels, 200, NULL, NULL);
    if (r < 0) {
      Fail("first reader: %d", r);
      break;
    }
    for (int i = 0; i < r; ++i) {
      for (int c = 0; c < channels; ++c) {
        float want_f = SignalValue(got + i, c), f = buf[i * channels + c];
        if (memcmp(&f, &want_f, sizeof(f)) != 0 && bad++ < 5)
          Fail("first reader point %lld", got + i);
      }
    }
    got += r;
  }
  CHECK_INT("first reader points", got, points);
  free(buf);
  CloseInput(first);

  /* The player plays every whole block. */
  long long want_samples = points / n * n * channels;
  for (long long end = HostNowMs() + 30000;
       atomic_load(&g_pcm_count) < want_samples && HostNowMs() < end;) {
    HostSleepMs(10);
  }
  if (!WaitForFile(dir, "exited", 30000)) return 1;
  /* The writer is gone: the player waits and Stop still ends it. */
  HostSleepMs(50);
  g_in->Stop();
  CHECK_INT("played samples", atomic_load(&g_pcm_count), want_samples);
  int writes = atomic_load(&g_writes);
  for (int i = 0; i < writes && i < WRITE_CAP; ++i) {
    if (g_write_len[i] != bytes) {
      Fail("write %d: %d bytes, want %d", i, g_write_len[i], bytes);
      break;
    }
  }
  bad = 0;
  int count = atomic_load(&g_pcm_count);
  for (int s = 0; s < count; ++s) {
    short want = PcmOf(SignalValue(s / channels, s % channels));
    if (g_pcm[s] != want && bad++ < 5) {
      Fail("point %d channel %d: %d, want %d", s / channels, s % channels, g_pcm[s], want);
    }
  }
  CHECK("visualisation sees the stream", memcmp(g_vis, g_pcm, (size_t)count * 2) == 0);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

/* The writer of ScenarioStream and ScenarioStopBlocked, in its own process. */
static int RoleWriter(const char* dir, const char* id, int channels, long long points,
                      double rate) {
  int32_t h = OpenOutput(id, "player test writer", rate, channels);
  if (h < 0) {
    printf("FAIL: writer open %d\n", h);
    return 1;
  }
  TouchFile(dir, "open");
  if (!WaitForFile(dir, "ready", 20000)) return 1;
  float* buf = (float*)malloc(sizeof(float) * 4096 * channels);
  SVX_ChunkInfo ci;
  memset(&ci, 0, sizeof(ci));
  ci.iStructSize = sizeof(ci);
  ci.dSampleRate = rate;
  for (long long k = 0; k < points;) {
    int count = points - k < 4096 ? (int)(points - k) : 4096;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) buf[i * channels + c] = SignalValue(k + i, c);
    }
    ci.nPointsInChunk = count;
    ci.nChannelsPerPoint = channels;
    int32_t r = WriteOutput(h, buf, count, channels, 30000, &ci, NULL);
    if (r < 0) {
      printf("FAIL: write at %lld: %d\n", k, r);
      return 1;
    }
    k += count;
  }
  free(buf);
  CloseOutput(h);
  TouchFile(dir, "done");
  return 0;
}

/* Stop while the writer waits for the player to make room. */
static int ScenarioStopBlocked(const char* dir, const char* id) {
  StartPlayer();
  g_expect_channels = 2;
  if (!WaitForFile(dir, "open", 20000)) return 1;
  atomic_store(&g_canwrite, 0); /* the output takes nothing: the ring fills up */
  char name[200];
  snprintf(name, sizeof(name), "audi://%s", id);
  CHECK_INT("Play", g_in->Play(name), 0);
  SVX_StreamBuffer* b = MapBuffer(id);
  CHECK("buffer", b != NULL);
  if (!b) return 1;
  TouchFile(dir, "ready");
  /* Blocked: the write position has stood still for a while with a full ring behind it. */
  /* The player's slot starts at 0 and does not move; the writer's blocks are 4096 points. */
  const int full = SVX_RING_FLOATS - 1 - 2 * 4096;
  int last = -1, still = 0;
  for (long long end = HostNowMs() + 20000; still < 30 && HostNowMs() < end; HostSleepMs(10)) {
    int w = b->iWriteIndex;
    still = (w == last && w > full) ? still + 1 : 0;
    last = w;
  }
  CHECK("writer blocked", still >= 30);
  CHECK("writer not done", !FileExists(dir, "done"));
  g_in->Stop();
  CHECK_INT("no write", atomic_load(&g_writes), 0);
  /* With the player's slot freed the writer finishes. */
  WaitForFile(dir, "done", 30000);
  HostUnmapShared(b, sizeof(SVX_StreamBuffer));
  return g_failures ? 1 : 0;
}

/* A writer that waits for room behind the player is woken when the play thread has read a
 * block (within its 10 ms pace), not only by its own look at the end of a 50 ms step: a wait
 * that ends before its first step does shows the wake-up. */
static int ScenarioWake(void) {
  StartPlayer();
  g_expect_channels = 2;
  int32_t out = OpenOutput("WAKE", "wake test", 48000.0, 2);
  CHECK("stream", out >= 0);
  if (out < 0) return 1;
  atomic_store(&g_canwrite, 0);
  CHECK_INT("Play", g_in->Play("audi://WAKE"), 0);
  float* buf = (float*)calloc(4096 * 2, sizeof(float));
  /* The ring full up to the player's position. */
  int32_t left = WriteOutput(out, buf, 0, 2, 0, NULL, NULL);
  while (left > 0) left = WriteOutput(out, buf, left < 4096 ? left : 4096, 2, 0, NULL, NULL);
  CHECK_INT("ring full", left, 0);
  const int tries = 10;
  int woken = 0;
  for (int k = 0; k < tries && left == 0; ++k) {
    /* One block for the player, which frees room for one block of the writer. */
    g_stop_after = atomic_load(&g_writes) + 1;
    g_after_write = StopAfterHook;
    atomic_store(&g_canwrite, 1 << 20);
    int32_t waited = -1;
    left = WriteOutput(out, buf, 576, 2, 5000, NULL, &waited);
    CHECK_INT("write after the player's block", left, 0);
    if (waited < 50) ++woken;
    HostSleepMs(30); /* the play thread is idle again */
  }
  g_after_write = NULL;
  printf("writer woken by the play thread in %d of %d waits\n", woken, tries);
  CHECK("woken by the play thread", woken >= tries / 2);
  g_in->Stop();
  free(buf);
  CloseOutput(out);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

/* Positions and channel counts from shared memory that another process wrote nonsense into: the
 * player reads only inside the ring. The ring holds 0.25 everywhere, the memory around it does
 * not, so every sample read elsewhere shows. */
static int ScenarioHostile(void) {
  StartPlayer();
  g_expect_channels = 2;
  int32_t out = OpenOutput("HOSTILE", "vandalised stream", 48000.0, 2);
  CHECK("stream", out >= 0);
  atomic_store(&g_canwrite, 0);
  CHECK_INT("Play", g_in->Play("audi://HOSTILE"), 0);
  SVX_StreamBuffer* b = MapBuffer("HOSTILE");
  SVX_SourceEntry* e = EntryNamed("HOSTILE");
  int slot = -1;
  CHECK("buffer and entry", b && e);
  if (!b || !e) return 1;
  CHECK_INT("player slot", SlotsNamed(b, "Winamp", &slot), 1);
  if (slot < 0) return 1;
  for (int i = 0; i < SVX_RING_FLOATS; ++i) b->ring[i] = 0.25f;
  memset(b->chunks, 0x7f, sizeof(b->chunks)); /* floats of about 3.4e38: they would play as 32767 */
  const short kQuarter = (short)(0.25 * 32767.0);
#define L3 (3 * (SVX_RING_FLOATS / 3))
#define L7 (7 * (SVX_RING_FLOATS / 7))
  static const struct {
    int32_t r, w, channels;
    int blocks; /* exact number of blocks; -1: at least one */
  } kCases[] = {
      {0x7fffffff, 2304, 2, 2},
      {-2, 1152, 2, 1},
      {SVX_RING_FLOATS - 1, 1152, 2, 1},
      {SVX_RING_FLOATS - 2, 1150, 2, 1}, /* wraps */
      {SVX_RING_FLOATS, 1152, 2, 1},
      {0, 0x7fffffff, 2, -1},
      {0, -1, 2, -1},
      {-2147483647 - 1, -2147483647 - 1, 2, 0},
      {0, 1152, 0, 0},
      {0, 1152, -3, 0},
      {0, 1152, 0x40000000, 0},
      {0, 1152, SVX_RING_FLOATS + 1, 0},
      {0, 1728, 3, 1},
      {0, 576, 1, 1},
      {0, 4032, 7, 1},
      {L3 - 1, 1728, 3, 1},
      {L3 - 3, 1725, 3, 1},
      {L7 - 7, 4025, 7, 1},
  };
  for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
    atomic_store(&g_canwrite, 0);
    HostSleepMs(30);
    ResetRecording();
    e->nChannelsPerSamplePoint = kCases[i].channels;
    b->slots[slot].iReadIndex = kCases[i].r;
    b->iWriteIndex = kCases[i].w;
    atomic_store(&g_canwrite, 1 << 20);
    int at_least = kCases[i].blocks < 0 ? 1 : kCases[i].blocks;
    for (long long end = HostNowMs() + 10000;
         atomic_load(&g_writes) < at_least && HostNowMs() < end;) {
      HostSleepMs(2);
    }
    HostSleepMs(kCases[i].blocks < 0 ? 0 : 60); /* time for a block too many */
    atomic_store(&g_canwrite, 0);
    HostSleepMs(30);
    int writes = atomic_load(&g_writes);
    if (kCases[i].blocks >= 0) {
      if (writes != kCases[i].blocks) {
        Fail("case %d: %d blocks, want %d", (int)i, writes, kCases[i].blocks);
      }
    } else if (writes < 1) {
      Fail("case %d: nothing played", (int)i);
    }
    int count = atomic_load(&g_pcm_count);
    int sc = kCases[i].channels;
    for (int s = 0; s < count; ++s) {
      short want = (s % 2) < sc ? kQuarter : 0;
      if (g_pcm[s] != want) {
        Fail("case %d: sample %d is %d, want %d", (int)i, s, g_pcm[s], want);
        break;
      }
    }
    int32_t r = b->slots[slot].iReadIndex;
    int32_t L = sc >= 1 && sc <= SVX_RING_FLOATS ? sc * (SVX_RING_FLOATS / sc) : 0;
    if (writes > 0 && (r < 0 || r > L - sc))
      Fail("case %d: read position %d left the ring", (int)i, r);
  }

  /* A channel count so large that not one point fits in a block: the player waits, it does
   * not spin (no more CanWrite calls than its 10 ms steps allow). */
  g_in->Stop();
  e->nChannelsPerSamplePoint = 100000;
  g_expect_channels = 100000;
  ResetRecording();
  atomic_store(&g_canwrite, 1 << 20);
  CHECK_INT("Play huge", g_in->Play("audi://HOSTILE"), 0);
  CHECK_INT("Open channels", g_open_args[1], 100000);
  HostSleepMs(200);
  CHECK_INT("no block", atomic_load(&g_writes), 0);
  CHECK("no spinning", atomic_load(&g_canwrite_calls) < 100);
  g_in->Stop();

  /* A not-a-number or infinite tone frequency plays silence instead of undefined samples. */
  e->nChannelsPerSamplePoint = 2;
  g_expect_channels = 2;
  atomic_store(&g_canwrite, 0);
  ResetRecording();
  g_in->Play("tone://HOSTILE");
  SVX_SourceEntry* te = EntryNamed("HOSTILE");
  te->fToneFrequency = NAN;
  RunBlocks(2, 10000);
  CHECK_INT("NaN frequency blocks", atomic_load(&g_writes), 2);
  g_in->Stop();
  HostUnmapShared(b, sizeof(SVX_StreamBuffer));
  CloseOutput(out);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

/* Play twice without Stop, Play failures and long names. */
static int ScenarioReplay(void) {
  StartPlayer();
  g_expect_channels = 2;
  int32_t a = OpenOutput("440", "replay one", 44100.0, 2);
  int32_t c = OpenOutput("1000", "replay two", 44100.0, 2);
  CHECK("streams", a >= 0 && c >= 0);
  atomic_store(&g_canwrite, 0);
  g_in->Play("tone://440");
  RunBlocks(3, 10000);
  /* A host that does not call Stop: the old thread ends before its connection goes. */
  CHECK_INT("second Play", g_in->Play("tone://1000"), 0);
  SVX_StreamBuffer* b440 = MapBuffer("440");
  SVX_StreamBuffer* b1000 = MapBuffer("1000");
  CHECK("buffers", b440 && b1000);
  if (!b440 || !b1000) return 1;
  CHECK_INT("old connection closed", SlotsNamed(b440, "Winamp", NULL), 0);
  CHECK_INT("new connection", SlotsNamed(b1000, "Winamp", NULL), 1);
  ResetRecording();
  RunBlocks(2, 10000);
  float freqs[2] = {1000.0f, 1000.0f};
  CheckTone(0, 2, 2, 0.0, freqs, g_pcm, "tone after the second Play");
  /* Again while the thread runs at full speed. */
  atomic_store(&g_canwrite, 1 << 20);
  for (int i = 0; i < 20; ++i) {
    g_in->Play(i % 2 ? "tone://440" : "tone://1000");
    HostSleepMs(3);
  }
  g_in->Stop();
  g_in->Stop();
  CHECK_INT("all connections closed",
            SlotsNamed(b440, "Winamp", NULL) + SlotsNamed(b1000, "Winamp", NULL), 0);

  /* A stream that cannot be opened: every slot is taken. */
  int32_t readers[SVX_SLOT_COUNT];
  for (int i = 0; i < SVX_SLOT_COUNT; ++i) {
    char reader[20]; /* one name per slot: a process that reopens under a name replaces its slot */
    snprintf(reader, sizeof(reader), "squatter %d", i);
    readers[i] = OpenInput("1000", reader, -1, NULL, 2, 0, 0, NULL);
  }
  CHECK("slots taken", readers[SVX_SLOT_COUNT - 1] >= 0);
  CHECK_INT("Play of a full stream", g_in->Play("audi://1000"), 0);
  CHECK_STR("couldn't open", g_table->szStatusText, "WA_Play(audi://1000): couldn't open input");
  CHECK_INT("nothing plays", GetWinampParams(NULL, NULL, NULL, NULL), -17);
  g_in->Stop();
  for (int i = 0; i < SVX_SLOT_COUNT; ++i) CloseInput(readers[i]);

  /* The output cannot open: Play returns 1, the connection stays until Stop. */
  g_open_result = -1;
  ResetRecording();
  atomic_store(&g_canwrite, 1 << 20);
  CHECK_INT("Play with a failing output", g_in->Play("audi://1000"), 1);
  CHECK_INT("connection kept", SlotsNamed(b1000, "Winamp", NULL), 1);
  CHECK_INT("params while kept", GetWinampParams(NULL, NULL, NULL, NULL), 0);
  HostSleepMs(50);
  CHECK_INT("no play thread", atomic_load(&g_canwrite_calls), 0);
  g_in->Stop();
  CHECK_INT("connection closed by Stop", SlotsNamed(b1000, "Winamp", NULL), 0);
  g_open_result = 150;

  /* Long names: the status text is cut, the stream ID is the text after the last slash. */
  atomic_store(&g_canwrite, 0);
  char* long_name = Repeat('y', 3000, "audi://");
  strcpy(long_name + 3000, "/1000");
  g_in->Quit();
  CHECK_INT("Play long name", g_in->Play(long_name), 0);
  CHECK_INT("long running text cut", strlen(g_table->szStatusText), 255);
  CHECK("long running text", strncmp(g_table->szStatusText, "WA_Play(audi://yyy", 18) == 0);
  CHECK_INT("plays stream 1000", SlotsNamed(b1000, "Winamp", NULL), 1);
  g_in->Stop();
  free(long_name);
  long_name = Repeat('7', 3000, "tone://");
  g_in->Quit();
  g_in->Play(long_name); /* a stream ID too long for the table and a frequency beyond int32 */
  CHECK("long tone text", strlen(g_table->szStatusText) <= 255);
  g_in->Stop();
  free(long_name);
  CHECK_INT("Play(audi://) opens a stream", g_in->Play("audi://"), 0);
  g_in->Stop();

  HostUnmapShared(b440, sizeof(SVX_StreamBuffer));
  HostUnmapShared(b1000, sizeof(SVX_StreamBuffer));
  CloseOutput(a);
  CloseOutput(c);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

/* A host that unloads the library while a play thread runs, without Stop: the thread ends with
 * the library and the host goes on. */
static int ScenarioUnload(void) {
  StartPlayer();
  g_expect_channels = 2;
  int32_t out = OpenOutput("440", "unload test", 44100.0, 2);
  CHECK("stream", out >= 0);
  atomic_store(&g_canwrite, 1 << 20);
  CHECK_INT("Play", g_in->Play("tone://440"), 0);
  for (long long end = HostNowMs() + 10000; atomic_load(&g_writes) < 5 && HostNowMs() < end;)
    HostSleepMs(2);
  CHECK("playing", atomic_load(&g_writes) >= 5);
  HostUnmapShared(g_table, sizeof(SVX_SourceTable));
  HostFreeLibrary(g_lib);
  int writes = atomic_load(&g_writes);
  HostSleepMs(200);
  CHECK_INT("no write after unload", atomic_load(&g_writes), writes);
  CHECK_INT("violations", atomic_load(&g_violations), 0);
  return g_failures ? 1 : 0;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc < 3) {
    printf("usage: winamp_host <scenario> <library> [arguments]\n");
    return 2;
  }
  const char* scenario = argv[1];
  LoadHost(argv[2]);
  int rc = 2;
  if (strcmp(scenario, "module") == 0) {
    rc = ScenarioModule();
  } else if (strcmp(scenario, "tone") == 0 && argc == 6) {
    rc = ScenarioTone(atof(argv[3]), atoi(argv[4]), atoi(argv[5]));
  } else if (strcmp(scenario, "stream") == 0 && argc == 8) {
    rc = ScenarioStream(argv[3], argv[4], atoi(argv[5]), atoll(argv[6]), atoi(argv[7]));
  } else if (strcmp(scenario, "writer") == 0 && argc == 8) {
    rc = RoleWriter(argv[3], argv[4], atoi(argv[5]), atoll(argv[6]), atof(argv[7]));
  } else if (strcmp(scenario, "stop-blocked") == 0 && argc == 5) {
    rc = ScenarioStopBlocked(argv[3], argv[4]);
  } else if (strcmp(scenario, "wake") == 0) {
    rc = ScenarioWake();
  } else if (strcmp(scenario, "hostile") == 0) {
    rc = ScenarioHostile();
  } else if (strcmp(scenario, "unload") == 0) {
    rc = ScenarioUnload();
  } else if (strcmp(scenario, "replay") == 0) {
    rc = ScenarioReplay();
  } else {
    printf("unknown scenario %s\n", scenario);
  }
  if (rc == 0 && g_failures == 0) printf("PASS %s\n", scenario);
  return rc;
}
