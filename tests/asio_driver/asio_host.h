/* An ASIO host of its own, in C: the driver interface and the records exactly as a host built
   with Microsoft's compiler sees them (records packed to 4 bytes, IUnknown's methods with the
   system convention, the driver methods with thiscall on 32-bit Windows). Nothing here comes
   from the library's own headers. */
#ifndef ASIO_HOST_H
#define ASIO_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_STDCALL __attribute__((stdcall))
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_STDCALL
#define HOST_THISCALL
#endif

typedef struct {
  uint32_t d1;
  uint16_t d2, d3;
  uint8_t d4[8];
} HostGuid;

#pragma pack(push, 4)
typedef struct { uint32_t hi, lo; } HostSamples;
typedef struct { uint32_t hi, lo; } HostTimeStamp;
typedef struct {
  double speed;
  HostTimeStamp systemTime;
  HostSamples samplePosition;
  double sampleRate;
  uint32_t flags;
  char reserved[12];
} HostTimeInfo;
typedef struct {
  double speed;
  HostSamples timeCodeSamples;
  uint32_t flags;
  char future[64];
} HostTimeCode;
typedef struct {
  int32_t reserved[4];
  HostTimeInfo timeInfo;
  HostTimeCode timeCode;
} HostTime;
typedef struct {
  void (*bufferSwitch)(int32_t half, int32_t direct);
  void (*sampleRateDidChange)(double rate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  HostTime* (*bufferSwitchTimeInfo)(HostTime* params, int32_t half, int32_t direct);
} HostCallbacks;
typedef struct {
  int32_t isInput;
  int32_t channelNum;
  void* buffers[2];
} HostBufferInfo;
typedef struct {
  int32_t channel;
  int32_t isInput;
  int32_t isActive;
  int32_t channelGroup;
  int32_t type;
  char name[32];
} HostChannelInfo;
typedef struct {
  int32_t index;
  int32_t associatedChannel;
  int32_t associatedGroup;
  int32_t isCurrentSource;
  char name[32];
} HostClockSource;
#pragma pack(pop)

_Static_assert(sizeof(HostTimeInfo) == 48, "time info");
_Static_assert(sizeof(HostTimeCode) == 84, "time code");
_Static_assert(sizeof(HostTime) == 148 && offsetof(HostTime, timeCode) == 64, "time");
_Static_assert(offsetof(HostTimeInfo, flags) == 32, "time info flags");
_Static_assert(sizeof(HostChannelInfo) == 52 && sizeof(HostClockSource) == 48, "infos");

typedef struct HostAsio HostAsio;
typedef struct {
  int32_t(HOST_STDCALL* QueryInterface)(HostAsio*, const HostGuid*, void**);
  uint32_t(HOST_STDCALL* AddRef)(HostAsio*);
  uint32_t(HOST_STDCALL* Release)(HostAsio*);
  int32_t(HOST_THISCALL* init)(HostAsio*, void* sysHandle);
  void(HOST_THISCALL* getDriverName)(HostAsio*, char* name);
  int32_t(HOST_THISCALL* getDriverVersion)(HostAsio*);
  void(HOST_THISCALL* getErrorMessage)(HostAsio*, char* text);
  int32_t(HOST_THISCALL* start)(HostAsio*);
  int32_t(HOST_THISCALL* stop)(HostAsio*);
  int32_t(HOST_THISCALL* getChannels)(HostAsio*, int32_t* in, int32_t* out);
  int32_t(HOST_THISCALL* getLatencies)(HostAsio*, int32_t* in, int32_t* out);
  int32_t(HOST_THISCALL* getBufferSize)(HostAsio*, int32_t* min, int32_t* max, int32_t* pref,
                                         int32_t* gran);
  int32_t(HOST_THISCALL* canSampleRate)(HostAsio*, double rate);
  int32_t(HOST_THISCALL* getSampleRate)(HostAsio*, double* rate);
  int32_t(HOST_THISCALL* setSampleRate)(HostAsio*, double rate);
  int32_t(HOST_THISCALL* getClockSources)(HostAsio*, HostClockSource* clocks, int32_t* count);
  int32_t(HOST_THISCALL* setClockSource)(HostAsio*, int32_t reference);
  int32_t(HOST_THISCALL* getSamplePosition)(HostAsio*, HostSamples* pos, HostTimeStamp* stamp);
  int32_t(HOST_THISCALL* getChannelInfo)(HostAsio*, HostChannelInfo* info);
  int32_t(HOST_THISCALL* createBuffers)(HostAsio*, HostBufferInfo* infos, int32_t count,
                                         int32_t size, HostCallbacks* callbacks);
  int32_t(HOST_THISCALL* disposeBuffers)(HostAsio*);
  int32_t(HOST_THISCALL* controlPanel)(HostAsio*);
  int32_t(HOST_THISCALL* future)(HostAsio*, int32_t selector, void* opt);
  int32_t(HOST_THISCALL* outputReady)(HostAsio*);
} HostAsioTable;
struct HostAsio {
  const HostAsioTable* t;
};

typedef struct HostFactory HostFactory;
typedef struct {
  int32_t(HOST_STDCALL* QueryInterface)(HostFactory*, const HostGuid*, void**);
  uint32_t(HOST_STDCALL* AddRef)(HostFactory*);
  uint32_t(HOST_STDCALL* Release)(HostFactory*);
  int32_t(HOST_STDCALL* CreateInstance)(HostFactory*, void* outer, const HostGuid*, void**);
  int32_t(HOST_STDCALL* LockServer)(HostFactory*, int32_t lock);
} HostFactoryTable;
struct HostFactory {
  const HostFactoryTable* t;
};

typedef int32_t(HOST_STDCALL* HostGetClassObject)(const HostGuid*, const HostGuid*, void**);
typedef int32_t(HOST_STDCALL* HostCanUnloadNow)(void);

/* The system side of the host (asio_host_<system>.c). */
void* HostLoadLibrary(const char* name);
void* HostSymbol(void* lib, const char* name);
void HostFreeLibrary(void* lib);
void HostSleepMs(int ms);
uint32_t HostNowMs(void);
uintptr_t HostThreadId(void);
/* Creates the driver as an ASIO host does, through the system's COM: after regsvr32 where the
   library registers itself, else with a class entry of the host's own (HostComRemove removes
   either). 1 when done, 0 when it failed, -1 where the system has no COM. */
int HostComCreate(const HostGuid* clsid, const char* library, HostAsio** out);
void HostComRemove(const HostGuid* clsid, const char* library);
/* Whether the control panel's window ("in_Sonvexa_DLL") exists; -1 where there are no windows. */
int HostPanelWindowExists(void);

#endif
