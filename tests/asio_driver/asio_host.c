/* An ASIO host that loads in_Sonvexa by name, creates the driver through the library's COM
   exports (and, where the system has COM, through CoCreateInstance), and checks what the driver
   tells and does: its fixed properties, the sample-rate and selector rules, failed and good
   buffer creations, the buffer switches with their halves, positions, time info and the
   generated tones, and the clock's lifetime with one and with two drivers.
   Usage: asio_host <library> [case-name]. Prints "N passed, N failed". */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "asio_host.h"

/* The driver's class identifier, as registered: {8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}. */
static const HostGuid kDriverClsid = {
    0x8B8B97D9u, 0x4E1E, 0x4F3B, {0xBA, 0x50, 0x1F, 0x74, 0x03, 0x22, 0x6C, 0x8D}};
/* IUnknown and IClassFactory, as COM defines them, differ in the first field only. */
static const HostGuid kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const HostGuid kIidClassFactory = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* Neither a class nor an interface of the library; it is used to provoke the refusals. */
static const HostGuid kOtherGuid = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

/* The trailing underscore keeps the names apart from the macros in the Windows headers.
   ASE_SUCCESS is the answer of future() to a selector it accepts; the other calls answer ASE_OK,
   which is 0, so the two must not be mixed up. */
enum {
  S_OK_ = 0,
  S_FALSE_ = 1,
  ASE_OK = 0,
  ASE_SUCCESS = 0x3F4847A0,
  ASE_NotPresent = -1000,
  ASE_InvalidParameter = -998,
  ASE_NoClock = -995
};
/* The cast makes these codes negative, as the int32_t results of the calls are: 0x80004002 is
   -2147467262. */
#define E_NOINTERFACE_ ((int32_t)0x80004002u)
#define CLASS_E_NOAGGREGATION_ ((int32_t)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE_ ((int32_t)0x80040111u)

static int g_passed, g_failed;
/* A failed check is counted and the case goes on, so a case has to return by itself before it uses
   a null driver. The counters are plain ints: use CHECK on the main thread only, not in the
   callbacks, which run on the driver's clock threads. */
#define CHECK(cond, ...)                                     \
  do {                                                       \
    if (cond) {                                              \
      ++g_passed;                                            \
    } else {                                                 \
      ++g_failed;                                            \
      printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      printf(__VA_ARGS__);                                   \
      printf("\n");                                          \
    }                                                        \
  } while (0)

/* Set once in main from the library's exports, before a case runs. They are invalid after
   HostFreeLibrary. */
static HostGetClassObject g_get_class_object;
static HostCanUnloadNow g_can_unload_now;

/* ---- What one driver's callbacks saw ------------------------------------------------------ */
#define kMaxSwitches 96
/* Samples are 16 bits wide, so one half of a channel's buffer takes 2048 bytes. OnSwitch copies
   that much, whatever size the driver was given. */
#define kFrames 1024
/* The clock thread fills slot k of the arrays and then raises count to k + 1; the main thread
   waits for count and reads the slots below it. count goes on past kMaxSwitches while the arrays
   do not, so a loop up to count needs the second bound as well. */
typedef struct {
  HostAsio* drv;
  HostBufferInfo* infos;
  int input_entries[4]; /* index into infos of each active input position */
  int inputs;
  int32_t time_info;     /* the answer to kAsioSupportsTimeInfo */
  int block_first_ms;    /* the first switch takes this long */
  int stop_in_switch;    /* the switch with this number (from 1) stops the driver */
  int stop_ms;           /* how long that stop took, -1 until it ran */
  int count;             /* switches completed */
  int entered;           /* the first switch has begun */
  /* inside is the number of callbacks in OnSwitch at this moment. overlap is set once two were in
     it together and stays set until the recorder is cleared. */
  int inside, overlap;
  int halves[kMaxSwitches];
  uint32_t pos_hi[kMaxSwitches], pos_lo[kMaxSwitches];
  uint32_t time_hi[kMaxSwitches], time_lo[kMaxSwitches];
  uint32_t flags[kMaxSwitches], tc_lo[kMaxSwitches];
  double rate[kMaxSwitches];
  uintptr_t thread[kMaxSwitches];
  int16_t samples[2][4][kFrames]; /* the input halves of the first two switches */
  int rate_changes;
  double new_rate;
} Rec;
/* ASIO callbacks carry no pointer of the host's, so each driver needs a recorder and a set of
   callbacks of its own. */
static Rec g_rec[2];

/* Acquire pairs with the release in OnSwitch: whoever sees the new count also sees what was
   recorded before it. */
static int Load(int* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }

/* Runs on the driver's clock thread. With time info the position comes in t; without it t is NULL
   and the driver is asked from inside the switch. The order at the end matters: samples are copied
   first, then comes a stop or a delay if the case wants one, and count is raised last, so a switch
   counts only when it is finished. */
static void OnSwitch(Rec* r, int32_t half, HostTime* t) {
  if (__atomic_add_fetch(&r->inside, 1, __ATOMIC_ACQ_REL) > 1) r->overlap = 1;
  /* count is raised at the end only, so during the switch it is the index of this switch, from 0. */
  int k = Load(&r->count);
  if (k < kMaxSwitches) {
    r->halves[k] = half;
    r->thread[k] = HostThreadId();
    if (t) {
      r->pos_hi[k] = t->timeInfo.samplePosition.hi;
      r->pos_lo[k] = t->timeInfo.samplePosition.lo;
      r->time_hi[k] = t->timeInfo.systemTime.hi;
      r->time_lo[k] = t->timeInfo.systemTime.lo;
      r->flags[k] = t->timeInfo.flags;
      r->tc_lo[k] = t->timeCode.timeCodeSamples.lo;
      r->rate[k] = t->timeInfo.sampleRate;
    } else {
      HostSamples pos;
      HostTimeStamp stamp;
      r->drv->t->getSamplePosition(r->drv, &pos, &stamp);
      r->pos_hi[k] = pos.hi;
      r->pos_lo[k] = pos.lo;
      r->time_hi[k] = stamp.hi;
      r->time_lo[k] = stamp.lo;
    }
    /* The copy has to be made here, because the driver fills the same half again two switches
       later. Two blocks are enough to check that a tone continues from one to the next. */
    if (k < 2 && half >= 0 && half <= 1) {
      for (int p = 0; p < r->inputs; ++p) {
        memcpy(r->samples[k][p], r->infos[r->input_entries[p]].buffers[half], kFrames * 2);
      }
    }
  }
  /* Numbers start at 1 and k at 0: the value 2 acts when k is 1. stop_ms is stored before count is
     raised, so a waiter that sees count 2 also sees the time taken. */
  if (r->stop_in_switch && k + 1 == r->stop_in_switch) {
    uint32_t start = HostNowMs();
    r->drv->t->stop(r->drv);
    __atomic_store_n(&r->stop_ms, (int)(HostNowMs() - start), __ATOMIC_RELEASE);
  }
  if (k == 0 && r->block_first_ms) {
    /* Raised before the sleep, so that the main thread can call stop while this switch is still
       running. */
    __atomic_store_n(&r->entered, 1, __ATOMIC_RELEASE);
    HostSleepMs(r->block_first_ms);
  }
  /* inside goes down before count goes up; a waiter that sees the count does not find this switch
     still marked as running. */
  __atomic_sub_fetch(&r->inside, 1, __ATOMIC_ACQ_REL);
  __atomic_add_fetch(&r->count, 1, __ATOMIC_ACQ_REL);
}

/* The functions for recorder n. The two switch forms lead to the same OnSwitch, one with NULL and
   one with the time info. Message answers selector 7 with the recorder's time_info, which lets a
   case choose the form the driver will call; other selectors get 0. */
#define HOST_CALLBACKS(n)                                                             \
  static void Switch##n(int32_t half, int32_t direct) {                               \
    (void)direct;                                                                     \
    OnSwitch(&g_rec[n], half, NULL);                                                  \
  }                                                                                   \
  static HostTime* SwitchTimeInfo##n(HostTime* t, int32_t half, int32_t direct) {     \
    (void)direct;                                                                     \
    OnSwitch(&g_rec[n], half, t);                                                     \
    return t;                                                                         \
  }                                                                                   \
  static void RateChanged##n(double rate) {                                           \
    g_rec[n].new_rate = rate;                                                         \
    ++g_rec[n].rate_changes;                                                          \
  }                                                                                   \
  static int32_t Message##n(int32_t selector, int32_t value, void* m, double* opt) {  \
    (void)value;                                                                      \
    (void)m;                                                                          \
    (void)opt;                                                                        \
    return selector == 7 ? g_rec[n].time_info : 0;                                    \
  }                                                                                   \
  static HostCallbacks g_callbacks##n = {Switch##n, RateChanged##n, Message##n,       \
                                         SwitchTimeInfo##n};
HOST_CALLBACKS(0)
HOST_CALLBACKS(1)
static HostCallbacks* const g_callbacks[2] = {&g_callbacks0, &g_callbacks1};

/* Polls until n switches are finished and gives up after 10 s with 0. The unsigned difference
   stays right when the millisecond counter wraps around. */
static int WaitCount(Rec* r, int n) {
  uint32_t start = HostNowMs();
  while (Load(&r->count) < n) {
    if (HostNowMs() - start > 10000) return 0;
    HostSleepMs(2);
  }
  return 1;
}

/* ---- Creating drivers ----------------------------------------------------------------------- */
static HostFactory* GetFactory(void) {
  /* The caller gets one reference and must release it, or DllCanUnloadNow keeps answering S_FALSE
     and later checks fail. */
  void* f = NULL;
  int32_t hr = g_get_class_object(&kDriverClsid, &kIidClassFactory, &f);
  return hr == S_OK_ ? (HostFactory*)f : NULL;
}

/* The class identifier also serves as the interface identifier, as is usual for ASIO. The factory
   is released at once, since the driver lives on its own reference. A refused creation leaves d
   null, which the caller has to check. */
static HostAsio* NewDriver(void) {
  HostFactory* f = GetFactory();
  if (!f) return NULL;
  void* d = NULL;
  f->t->CreateInstance(f, NULL, &kDriverClsid, &d);
  f->t->Release(f);
  return (HostAsio*)d;
}

/* Driver with recorder n, buffers for the given channels (isInput, channel), initialised. */
static HostAsio* Prepared(int n, HostBufferInfo* infos, int count, int32_t time_info) {
  Rec* r = &g_rec[n];
  /* Cleared before anything else, so settings such as block_first_ms or stop_in_switch must be
     made after Prepared and before start. */
  memset(r, 0, sizeof *r);
  r->drv = NewDriver();
  r->infos = infos;
  r->time_info = time_info;
  if (!r->drv) return NULL;
  r->drv->t->init(r->drv, NULL);
  /* Notes where the inputs stand in infos. For the list input 2, input 0, output 1 the entries are
     0 and 1, and samples[k][0] then belongs to channel 2. */
  for (int i = 0; i < count; ++i) {
    if (infos[i].isInput && r->inputs < 4) r->input_entries[r->inputs++] = i;
  }
  /* A driver without buffers is of no use to the cases, so it is released here and NULL returned;
     the caller has nothing to clean up. */
  if (r->drv->t->createBuffers(r->drv, infos, count, kFrames, g_callbacks[n]) != ASE_OK) {
    r->drv->t->Release(r->drv);
    r->drv = NULL;
  }
  return r->drv;
}

/* ---- Cases ------------------------------------------------------------------------------------ */
static void CaseComCounts(void) {
  /* Each output starts as a non-null pointer, so the check for NULL shows that the library cleared
     it on refusal. */
  void* out = &out;
  CHECK(g_get_class_object(&kOtherGuid, &kIidUnknown, &out) == CLASS_E_CLASSNOTAVAILABLE_ &&
            out == NULL,
        "another class");
  CHECK(g_can_unload_now() == S_OK_, "nothing alive at start");

  out = &out;
  CHECK(g_get_class_object(&kDriverClsid, &kOtherGuid, &out) == E_NOINTERFACE_ && out == NULL,
        "factory with another interface");
  CHECK(g_can_unload_now() == S_OK_, "a refused interface holds nothing");

  static const HostGuid* const kFactoryIids[] = {&kIidUnknown, &kIidClassFactory};
  for (int i = 0; i < 2; ++i) {
    HostFactory* f = NULL;
    CHECK(g_get_class_object(&kDriverClsid, kFactoryIids[i], (void**)&f) == S_OK_ && f,
          "factory interface %d", i);
    if (!f) return;
    CHECK(g_can_unload_now() == S_FALSE_, "a factory reference holds the library");
    f->t->Release(f);
    CHECK(g_can_unload_now() == S_OK_, "factory released");
  }

  HostFactory* f = GetFactory();
  if (!f) return;
  /* The lock is a count of its own: it holds the library after the last factory reference is gone,
     and it can be taken back through a factory fetched later. */
  CHECK(f->t->LockServer(f, 1) == S_OK_, "lock");
  f->t->Release(f);
  CHECK(g_can_unload_now() == S_FALSE_, "a server lock holds the library");
  f = GetFactory();
  f->t->LockServer(f, 0);
  f->t->Release(f);
  CHECK(g_can_unload_now() == S_OK_, "unlocked");

  f = GetFactory();
  HostAsio* d = (HostAsio*)&out;
  /* A non-null outer object asks for aggregation. The factory serves as one here because the call
     must be refused whatever the pointer is. */
  CHECK(f->t->CreateInstance(f, (void*)f, &kDriverClsid, (void**)&d) == CLASS_E_NOAGGREGATION_ &&
            d == NULL,
        "aggregation");
  d = (HostAsio*)&out;
  CHECK(f->t->CreateInstance(f, NULL, &kOtherGuid, (void**)&d) == E_NOINTERFACE_ && d == NULL,
        "driver with another interface");
  static const HostGuid* const kDriverIids[] = {&kDriverClsid, &kIidUnknown};
  for (int i = 0; i < 2; ++i) {
    d = NULL;
    CHECK(f->t->CreateInstance(f, NULL, kDriverIids[i], (void**)&d) == S_OK_ && d,
          "driver interface %d", i);
    if (!d) break;
    /* A result of 2 means that the object was created with one reference. The query makes it 3,
       and the two releases bring it to 2 and then 1. */
    CHECK(d->t->AddRef(d) == 2, "created with one reference");
    void* again = NULL;
    CHECK(d->t->QueryInterface(d, &kDriverClsid, &again) == S_OK_ && again == d, "query");
    CHECK(d->t->Release(d) == 2 && d->t->Release(d) == 1, "counts");
    /* Without the factory, the driver is the only thing left that can hold the library, so the
       next answers depend on it alone. */
    f->t->Release(f);
    CHECK(g_can_unload_now() == S_FALSE_, "a live driver holds the library");
    CHECK(d->t->Release(d) == 0, "last release");
    CHECK(g_can_unload_now() == S_OK_, "driver freed");
    /* The next round and the release after the loop both need a factory; a break above leaves with
       the old one still held. */
    f = GetFactory();
  }
  f->t->Release(f);
  CHECK(g_can_unload_now() == S_OK_, "all released");
}

static void CaseFixedProperties(void) {
  HostAsio* d = NewDriver();
  CHECK(d != NULL, "driver");
  if (!d) return;
  const HostAsioTable* t = d->t;
  char text[128];
  /* The fill exposes a text without its terminating zero, and the %.40s in the messages keeps
     printf within the buffer in that case. */
  memset(text, 'x', sizeof text);
  t->getDriverName(d, text);
  CHECK(strcmp(text, "ASIO/Sonvexa-Gateway") == 0, "name %.40s", text);
  CHECK(t->getDriverVersion(d) == 2, "version");
  memset(text, 'x', sizeof text);
  t->init(d, NULL);
  t->getErrorMessage(d, text);
  CHECK(text[0] == '\0', "no error text");
  /* A host that calls through the table without an object. */
  t->getErrorMessage(NULL, text);
  /* The text that getErrorMessage gives when called with a null object, which the driver must
     answer without touching the object. */
  CHECK(strcmp(text, "Error: THIS==NULL !") == 0, "null object: %.40s", text);

  /* gran starts at -1 because 0 is the value expected of it; the others expect something other
     than 0 and can start there. */
  int32_t in = 0, out = 0, mn = 0, mx = 0, pref = 0, gran = -1;
  CHECK(t->getChannels(d, &in, &out) == ASE_OK && in == 4 && out == 2, "%d %d", in, out);
  /* One buffer of 1024 frames on the way in and two on the way out. */
  CHECK(t->getLatencies(d, &in, &out) == ASE_OK && in == 1024 && out == 2048, "%d %d", in, out);
  CHECK(t->getBufferSize(d, &mn, &mx, &pref, &gran) == ASE_OK && mn == 1024 && mx == 1024 &&
            pref == 1024 && gran == 0,
        "%d %d %d %d", mn, mx, pref, gran);
  double rate = 0;
  CHECK(t->getSampleRate(d, &rate) == ASE_OK && rate == 44100.0, "%f", rate);

  HostClockSource clocks[2];
  memset(clocks, 0x55, sizeof clocks);
  /* On the way in, n is the room in the array, on the way out the number of sources: 2 becomes 1. */
  int32_t n = 2;
  CHECK(t->getClockSources(d, clocks, &n) == ASE_OK && n == 1 && clocks[0].index == 0 &&
            clocks[0].associatedChannel == -1 && clocks[0].associatedGroup == -1 &&
            clocks[0].isCurrentSource == 1 && strcmp(clocks[0].name, "Internal") == 0,
        "clock source");
  CHECK(t->setClockSource(d, 0) == ASE_OK && t->setClockSource(d, 1) == ASE_NotPresent,
        "clock source choice");

  /* Channel infos: every valid channel inactive and "Reserve"; out of range left untouched. */
  static const struct { int32_t input, channel, result; } kInfos[] = {
      {1, 0, ASE_OK}, {1, 3, ASE_OK}, {0, 0, ASE_OK}, {0, 1, ASE_OK},
      {1, 4, ASE_InvalidParameter}, {1, -1, ASE_InvalidParameter},
      {0, 2, ASE_InvalidParameter}, {0, -5, ASE_InvalidParameter}};
  for (size_t i = 0; i < sizeof kInfos / sizeof kInfos[0]; ++i) {
    HostChannelInfo info;
    /* The pattern makes an untouched struct recognisable: type then reads 0x7F7F7F7F and the name
       begins with 0x7F. channel and isInput are set after it, since they are the question asked. */
    memset(&info, 0x7F, sizeof info);
    info.channel = kInfos[i].channel;
    info.isInput = kInfos[i].input;
    int32_t rc = t->getChannelInfo(d, &info);
    CHECK(rc == kInfos[i].result, "channel info %d: %d", (int)i, rc);
    if (rc == ASE_OK) {
      CHECK(info.isActive == 0 && info.type == 16 && info.channelGroup == 0 &&
                strcmp(info.name, "Reserve") == 0,
            "channel info %d", (int)i);
    } else {
      CHECK(info.type == 0x7F7F7F7F && info.name[0] == 0x7F, "untouched %d", (int)i);
    }
  }

  /* Null pointers for every output. */
  CHECK(t->getChannels(d, NULL, NULL) == ASE_OK, "null");
  /* Output pointers are optional in these calls. Only getChannelInfo refuses NULL, because its
     struct also carries the channel asked for. */
  CHECK(t->getLatencies(d, NULL, NULL) == ASE_OK, "null");
  CHECK(t->getBufferSize(d, NULL, NULL, NULL, NULL) == ASE_OK, "null");
  CHECK(t->getSampleRate(d, NULL) == ASE_OK, "null");
  CHECK(t->getSamplePosition(d, NULL, NULL) == ASE_OK, "null");
  CHECK(t->getClockSources(d, NULL, NULL) == ASE_OK, "null");
  CHECK(t->getChannelInfo(d, NULL) == ASE_InvalidParameter, "null");
  t->getDriverName(d, NULL);
  t->getErrorMessage(d, NULL);
  HostSamples pos = {9, 9};
  HostTimeStamp stamp = {9, 9};
  /* Both start at 9, so zeros can only come from the driver. */
  CHECK(t->getSamplePosition(d, &pos, &stamp) == ASE_OK && pos.hi == 0 && pos.lo == 0 &&
            stamp.hi == 0 && stamp.lo == 0,
        "position before start");
  CHECK(t->start(d) == ASE_NotPresent, "start without buffers");
  CHECK(t->outputReady(d) == ASE_OK && t->stop(d) == ASE_OK && t->disposeBuffers(d) == ASE_OK,
        "idle calls");
  CHECK(t->Release(d) == 0, "release");
}

static void CaseSampleRatesAndSelectors(void) {
  HostAsio* d = NewDriver();
  if (!d) return;
  /* Rates within half a hertz count as the whole rate: 44099.6 and 44100.4 pass as 44100, while
     44099.4 is nearer to 44099 and is refused. 1e300 and NAN are there because they do not fit an
     integer. */
  static const struct { double rate; int32_t result; } kRates[] = {
      {8000, ASE_OK},     {11025, ASE_OK},     {16000, ASE_OK},      {22050, ASE_OK},
      {32000, ASE_OK},    {44100, ASE_OK},     {48000, ASE_OK},      {96000, ASE_OK},
      {192000, ASE_OK},   {44099.6, ASE_OK},   {44100.4, ASE_OK},    {44099.4, ASE_NoClock},
      {0.0, ASE_NoClock}, {-44100, ASE_NoClock}, {88200, ASE_NoClock}, {1e300, ASE_NoClock},
      {NAN, ASE_NoClock}};
  for (size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    CHECK(d->t->canSampleRate(d, kRates[i].rate) == kRates[i].result, "can %f", kRates[i].rate);
  }
  double rate = 0;
  /* A refused rate must leave the current one in place, which the next two lines check. */
  CHECK(d->t->setSampleRate(d, 12345.0) == ASE_NoClock, "refused rate");
  d->t->getSampleRate(d, &rate);
  CHECK(rate == 44100.0, "unchanged %f", rate);
  CHECK(d->t->setSampleRate(d, 44100.0) == ASE_OK, "same rate");
  CHECK(d->t->setSampleRate(d, 96000.0) == ASE_OK, "new rate without buffers");
  d->t->getSampleRate(d, &rate);
  CHECK(rate == 96000.0, "%f", rate);

  static const struct { int32_t selector, result; } kSelectors[] = {
      {1, ASE_SUCCESS}, {2, ASE_SUCCESS}, {3, ASE_SUCCESS}, {9, ASE_SUCCESS},
      {10, ASE_SUCCESS}, {11, ASE_SUCCESS}, {0, ASE_InvalidParameter},
      {4, ASE_InvalidParameter}, {12, ASE_InvalidParameter}, {-1, ASE_InvalidParameter},
      {0x7FFFFFFF, ASE_InvalidParameter}};
  /* Accepted selectors answer ASE_SUCCESS and not ASE_OK, so a host that tests future() for 0
     would take them for failures. */
  for (size_t i = 0; i < sizeof kSelectors / sizeof kSelectors[0]; ++i) {
    CHECK(d->t->future(d, kSelectors[i].selector, NULL) == kSelectors[i].result, "future %d",
          kSelectors[i].selector);
  }
  d->t->Release(d);
}

static void CaseFailedCreations(void) {
  typedef struct { int32_t input, channel; } Entry;
  /* Several rows begin with a valid entry, so the driver may already have handed out a pointer
     when it meets the bad one; it has to take that back. */
  static const struct {
    const char* what;
    Entry entries[6];
    int count;
    int32_t size;
  } kCases[] = {
      {"input channel 4", {{1, 0}, {1, 4}}, 2, 1024},
      {"input channel -1", {{0, 0}, {1, -1}}, 2, 1024},
      {"output channel 2", {{1, 1}, {0, 2}}, 2, 1024},
      {"five inputs", {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 0}}, 5, 1024},
      {"three outputs", {{0, 0}, {0, 1}, {0, 0}}, 3, 1024},
      {"size 0", {{1, 0}, {0, 0}}, 2, 0},
      {"size -1", {{1, 0}}, 1, -1},
      /* Blocks of 4 bytes per frame cannot be sized in a 32-bit address space. */
      {"size beyond the address space", {{1, 0}}, sizeof(void*) == 4 ? 1 : 0, 0x7FFFFFFF},
  };
  HostBufferInfo good[2] = {{1, 0, {NULL, NULL}}, {0, 1, {NULL, NULL}}};
  for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
    /* A count of 0 marks the row for 32-bit builds in a 64-bit one. There the size is possible:
       0x7FFFFFFF frames of 4 bytes are 8589934588 bytes, more than 32 bits can hold. */
    if (kCases[c].count == 0) continue;
    /* The driver first gets good buffers. The failed creation must therefore also undo an earlier
       state, not only refuse the new one. */
    HostAsio* d = Prepared(0, good, 2, 0);
    CHECK(d != NULL, "prepared");
    if (!d) return;
    HostBufferInfo infos[6];
    for (int i = 0; i < kCases[c].count; ++i) {
      infos[i].isInput = kCases[c].entries[i].input;
      infos[i].channelNum = kCases[c].entries[i].channel;
      infos[i].buffers[0] = infos[i].buffers[1] = NULL;
    }
    int32_t rc = d->t->createBuffers(d, infos, kCases[c].count, kCases[c].size, g_callbacks[0]);
    CHECK(rc == ASE_InvalidParameter, "%s: %d", kCases[c].what, rc);
    for (int i = 0; i < kCases[c].count; ++i) {
      CHECK(!infos[i].buffers[0] && !infos[i].buffers[1], "%s: entry %d keeps a pointer",
            kCases[c].what, i);
    }
    /* Asks for input 0, which the good buffers had made active. isActive starts at 1, so the
       driver has to write the 0. */
    HostChannelInfo info = {0, 1, 1, 0, 0, ""};
    d->t->getChannelInfo(d, &info);
    CHECK(info.isActive == 0 && strcmp(info.name, "Reserve") == 0, "%s: still active",
          kCases[c].what);
    CHECK(d->t->start(d) == ASE_NotPresent, "%s: callbacks kept", kCases[c].what);
    /* At 44100 Hz a buffer of 1024 frames lasts about 23 ms; a clock that ran after all would
       switch about twice in this time. */
    HostSleepMs(60);
    CHECK(g_rec[0].count == 0, "%s: switches", kCases[c].what);
    d->t->Release(d);
  }
}

/* The tone of one input position as the driver makes it, for the first two switches. */
static int ToneMismatches(const Rec* r, int p, double rate) {
  /* Two pi rounded to nine decimals. Phase, step and wrap all use this one value, so replacing it
     by a more exact one changes the reference wave. */
  const double kTwoPi = 6.283185308;
  /* The frequency follows the position in the list and not the channel number: position 1 has 2000
     Hz, a step of about 0.285 radians at 44100 Hz. */
  double phase = 0.0, step = ((p + 1) * 1000) * kTwoPi / rate;
  int bad = 0;
  for (int k = 0; k < 2; ++k) {
    /* The phase is wrapped once per block and carried over, so a driver that began each block at
       zero would fail in the second one. */
    phase = fmod(phase, kTwoPi);
    for (int i = 0; i < kFrames; ++i) {
      int expected = (int)(sin(phase) * 32767.0);
      int got = r->samples[k][p][i];
      /* One unit of difference is allowed, since the conversion cuts off the fraction and a tiny
         difference in the sine can move the result to the next integer. */
      if (got - expected > 1 || expected - got > 1) ++bad;
      phase += step;
    }
  }
  return bad;
}

static void CaseSwitchesAndTones(void) {
  /* Inputs 2 and 0 in this order, and output 1. */
  HostBufferInfo infos[3] = {{1, 2, {NULL, NULL}}, {1, 0, {NULL, NULL}}, {0, 1, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 3, 0);
  CHECK(d != NULL, "prepared");
  if (!d) return;
  for (int i = 0; i < 3; ++i) {
    /* The two halves of a channel lie directly behind each other, 2048 bytes apart. */
    CHECK((char*)infos[i].buffers[1] - (char*)infos[i].buffers[0] == kFrames * 2, "halves %d", i);
  }
  /* Names count the active channels of a direction in the order of the list: input 2 comes first
     and is In1, input 0 is In2. Output 1 is the first output and so Out1. */
  static const struct { int32_t input, channel, active; const char* name; } kNames[] = {
      {1, 2, 1, "In1"}, {1, 0, 1, "In2"}, {1, 1, 0, "Reserve"}, {1, 3, 0, "Reserve"},
      {0, 1, 1, "Out1"}, {0, 0, 0, "Reserve"}};
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    HostChannelInfo info = {kNames[i].channel, kNames[i].input, 0, 0, 0, ""};
    d->t->getChannelInfo(d, &info);
    CHECK(info.isActive == kNames[i].active && strcmp(info.name, kNames[i].name) == 0,
          "channel %d/%d: %d %s", kNames[i].input, kNames[i].channel, info.isActive, info.name);
  }
  CHECK(d->t->start(d) == ASE_OK, "start");
  CHECK(WaitCount(&g_rec[0], 6), "switches arrive");
  CHECK(d->t->stop(d) == ASE_OK, "stop");
  Rec* r = &g_rec[0];
  /* Taken after stop has returned; from here on the count must not grow. */
  int after_stop = r->count;
  for (int k = 0; k < 6; ++k) {
    /* The position is already one buffer ahead at the first switch: switch 0 has 1024 and half 0,
       switch 5 has 6144 and half 1. */
    CHECK(r->halves[k] == k % 2 && r->pos_hi[k] == 0 && r->pos_lo[k] == 1024u * (k + 1),
          "switch %d: half %d position %u", k, r->halves[k], r->pos_lo[k]);
    /* The system time comes as two 32-bit halves in nanoseconds. It must be a whole number of
       milliseconds, hence the remainder by 1000000. */
    uint64_t ns = ((uint64_t)r->time_hi[k] << 32) | r->time_lo[k];
    CHECK(ns > 0 && ns % 1000000u == 0, "switch %d: system time %llu", k,
          (unsigned long long)ns);
  }
  CHECK(ToneMismatches(r, 0, 44100.0) == 0, "1000 Hz on input 2");
  CHECK(ToneMismatches(r, 1, 44100.0) == 0, "2000 Hz on input 0");
  int peak = 0;
  for (int i = 0; i < kFrames; ++i) {
    int v = r->samples[0][0][i] < 0 ? -r->samples[0][0][i] : r->samples[0][0][i];
    if (v > peak) peak = v;
  }
  /* The tone reaches almost full scale, and the lower end is -32767: a sample of -32768 would give
     a peak of 32768 and fail. */
  CHECK(peak > 32700 && peak <= 32767, "peak %d", peak);
  CHECK(!r->overlap, "one switch at a time");
  HostSleepMs(60);
  CHECK(r->count == after_stop, "no switch after stop");
  CHECK(d->t->Release(d) == 0, "release");
}

static void CaseTimeInfo(void) {
  HostBufferInfo infos[1] = {{1, 0, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 1, 1);
  if (!d) return;
  Rec* r = &g_rec[0];
  /* Selector 1 turns time-code reading on and selector 2, further below, turns it off. */
  d->t->future(d, 1, NULL);
  d->t->start(d);
  CHECK(WaitCount(r, 3), "switches");
  for (int k = 0; k < 3; ++k) {
    CHECK(r->flags[k] == 7 && r->pos_lo[k] == 1024u * (k + 1) && r->rate[k] == 44100.0 &&
              r->halves[k] == k % 2,
          "switch %d: flags %x position %u", k, r->flags[k], r->pos_lo[k]);
    /* The time code runs ten minutes ahead of the position: 600 * 44100 is 26460000, so the first
       switch has 26461024. */
    CHECK(r->tc_lo[k] == r->pos_lo[k] + 600u * 44100u, "switch %d: time code %u", k, r->tc_lo[k]);
  }
  /* Read before the rate is set, so the switch with the flag cannot lie before m. The change may
     still miss the switch under way, which is why several more are awaited. */
  int m = r->count;
  /* The callback has run by the time setSampleRate returns, so its count can be checked without
     waiting. */
  CHECK(d->t->setSampleRate(d, 48000.0) == ASE_OK && r->rate_changes == 1 &&
            r->new_rate == 48000.0,
        "sampleRateDidChange");
  CHECK(WaitCount(r, m + 4), "switches after the rate change");
  int changed = 0;
  for (int k = m; k < r->count && k < kMaxSwitches; ++k) changed += (r->flags[k] & 0x10) != 0;
  /* The flag belongs to a single switch. None would mean that the change was lost, more than one
     that the driver did not clear it. */
  CHECK(changed == 1, "kSampleRateChanged in %d switches", changed);
  /* By the last switch the offset must have moved too, to 600 * 48000, or 28800000 samples. */
  int last = r->count - 1;
  CHECK(r->rate[last] == 48000.0 && r->tc_lo[last] == r->pos_lo[last] + 600u * 48000u,
        "time code at the new rate");

  m = r->count;
  d->t->setClockSource(d, 0);
  CHECK(WaitCount(r, m + 3), "switches after the clock source");
  changed = 0;
  for (int k = m; k < r->count && k < kMaxSwitches; ++k) changed += (r->flags[k] & 0x20) != 0;
  CHECK(changed == 1, "kClockSourceChanged in %d switches", changed);

  d->t->future(d, 2, NULL);
  m = r->count;
  CHECK(WaitCount(r, m + 3), "switches after time-code reading off");
  last = r->count - 1;
  if (last < kMaxSwitches) {
    /* With reading off the field keeps its last value while the position goes on. Two neighbouring
       switches are compared, so last must lie within the arrays. */
    CHECK(r->tc_lo[last] == r->tc_lo[last - 1] && r->pos_lo[last] != r->pos_lo[last - 1],
          "time code no longer written");
  }
  d->t->Release(d);
}

static void CaseStartRules(void) {
  HostBufferInfo infos[1] = {{1, 0, {NULL, NULL}}};
  Rec* r = &g_rec[0];
  /* The recorder is filled by hand because Prepared would call init, and this case needs a driver
     without it. input_entries[0] is 0 from the memset. */
  memset(r, 0, sizeof *r);
  HostAsio* d = NewDriver();
  if (!d) return;
  r->drv = d;
  r->infos = infos;
  r->inputs = 1;
  CHECK(d->t->start(d) == ASE_NotPresent, "start before createBuffers");
  CHECK(d->t->createBuffers(d, infos, 1, kFrames, g_callbacks[0]) == ASE_OK, "create");
  CHECK(d->t->start(d) == ASE_OK, "start without init");
  /* Long enough for about six buffers of 23 ms. start has answered ASE_OK, yet switches come only
     after init. */
  HostSleepMs(150);
  CHECK(r->count == 0, "no switch before init: %d", r->count);
  d->t->init(d, NULL);
  CHECK(WaitCount(r, 2), "switches after init");
  /* The waiting time does not count: the position begins with the first switch that is delivered. */
  CHECK(r->pos_lo[0] == 1024, "first position %u", r->pos_lo[0]);
  /* A new createBuffers disposes first and so stops the clock. */
  CHECK(d->t->createBuffers(d, infos, 1, 512, g_callbacks[0]) == ASE_OK, "create again");
  /* Read after createBuffers has returned, when the old clock must already be stopped. The new
     buffers hold 512 frames only and are not started, since OnSwitch would copy kFrames from them. */
  int n = r->count;
  int32_t size = 0;
  d->t->getBufferSize(d, NULL, NULL, &size, NULL);
  CHECK(size == 512, "new buffer size %d", size);
  HostSleepMs(80);
  CHECK(r->count == n, "clock stopped by createBuffers");
  d->t->Release(d);
}

static void CaseDoubleStart(void) {
  HostBufferInfo infos[1] = {{1, 0, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 1, 0);
  if (!d) return;
  Rec* r = &g_rec[0];
  d->t->start(d);
  CHECK(WaitCount(r, 3), "first run");
  CHECK(d->t->start(d) == ASE_OK, "second start");
  /* Read after the second start has returned, so a switch with this index or a later one belongs
     to the new run. */
  int restart = r->count;
  CHECK(WaitCount(r, restart + 8), "second run");
  d->t->stop(d);
  int restarts = 0;
  /* Each switch must either continue the one before it, with 1024 more and the other half, or
     begin anew with 1024 and half 0. Just one new beginning is allowed; the first start does not
     count, as the loop begins at 1. */
  for (int k = 1; k < r->count && k < kMaxSwitches; ++k) {
    int next = r->pos_lo[k] == r->pos_lo[k - 1] + 1024 && r->halves[k] == 1 - r->halves[k - 1];
    int fresh = r->pos_lo[k] == 1024 && r->halves[k] == 0;
    CHECK(next || fresh, "switch %d: half %d position %u", k, r->halves[k], r->pos_lo[k]);
    restarts += fresh && !next;
  }
  CHECK(restarts == 1, "%d restarts", restarts);
  /* If the first clock thread were still alive, its switches would appear here under another
     thread number. */
  for (int k = restart + 1; k < r->count && k < kMaxSwitches; ++k) {
    CHECK(r->thread[k] == r->thread[restart], "switch %d from another thread", k);
  }
  CHECK(!r->overlap, "one switch at a time");
  d->t->Release(d);
}

static void CaseTwoDrivers(void) {
  HostBufferInfo a_infos[1] = {{1, 0, {NULL, NULL}}}, b_infos[1] = {{1, 1, {NULL, NULL}}};
  HostAsio* a = Prepared(0, a_infos, 1, 0);
  /* The second driver uses the time-info form and the first the plain one, so both kinds of
     callback run side by side. */
  HostAsio* b = Prepared(1, b_infos, 1, 1);
  CHECK(a && b, "two drivers");
  if (!a || !b) return;
  a->t->start(a);
  b->t->start(b);
  CHECK(WaitCount(&g_rec[0], 3) && WaitCount(&g_rec[1], 3), "both switch");
  CHECK(g_rec[0].thread[0] != g_rec[1].thread[0], "a clock of its own");
  a->t->stop(a);
  /* a is counted after its stop. b is still running, so its count is only a starting point for the
     wait that follows. */
  int a_count = g_rec[0].count, b_count = g_rec[1].count;
  CHECK(WaitCount(&g_rec[1], b_count + 4), "stopping one leaves the other running");
  CHECK(g_rec[0].count == a_count, "the stopped one stays stopped");
  /* start does not clear the recorder, so the new switches are counted on top of a_count. */
  CHECK(a->t->start(a) == ASE_OK && WaitCount(&g_rec[0], a_count + 2), "restarted");
  CHECK(a->t->Release(a) == 0, "release one");
  b_count = g_rec[1].count;
  CHECK(WaitCount(&g_rec[1], b_count + 4), "releasing one leaves the other running");
  /* The positions of b must be unbroken from its first switch on, through the stop, the restart
     and the release of a. */
  for (int k = 1; k < g_rec[1].count && k < kMaxSwitches; ++k) {
    CHECK(g_rec[1].pos_lo[k] == g_rec[1].pos_lo[k - 1] + 1024, "b's switch %d", k);
  }
  b->t->Release(b);
  CHECK(g_can_unload_now() == S_OK_, "both gone");
}

static void CaseSlowHostCallback(void) {
  /* The first switch outlasts stop's 1000 ms wait: the host disposes and releases meanwhile. */
  HostBufferInfo infos[2] = {{1, 0, {NULL, NULL}}, {0, 0, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 2, 1);
  if (!d) return;
  Rec* r = &g_rec[0];
  /* Set after Prepared, which clears it. stop gives up after about 1000 ms, so some 600 ms remain
     for the dispose, the release and the checks before the switch ends. */
  r->block_first_ms = 1600;
  d->t->start(d);
  uint32_t start = HostNowMs();
  while (!Load(&r->entered) && HostNowMs() - start < 5000) HostSleepMs(1);
  CHECK(Load(&r->entered), "first switch began");
  d->t->stop(d);
  /* count is raised at the end of a switch, so 0 shows that the callback has not returned yet. */
  CHECK(Load(&r->count) == 0, "stop returned while the switch still runs");
  CHECK(d->t->disposeBuffers(d) == ASE_OK, "dispose");
  /* The host's last reference is gone, but the clock thread keeps the driver alive until its
     switch returns; the library must not be unloaded before that. OnSwitch has copied its samples
     before the sleep, so it does not read the disposed buffers. */
  CHECK(d->t->Release(d) == 0, "release");
  CHECK(g_can_unload_now() == S_FALSE_, "the clock thread still holds the driver");
  CHECK(WaitCount(r, 1), "the switch ends");
  /* Gives the clock thread time to leave and to drop its hold on the driver. */
  HostSleepMs(150);
  CHECK(r->count == 1, "no switch after the late end: %d", r->count);
  CHECK(g_can_unload_now() == S_OK_, "the clock thread let go");
}

static void CaseStopInSwitch(void) {
  /* A host that stops from its buffer switch, on the clock thread: the stop does not wait for
     that thread's own end (which would hold the host for the whole 1000 ms wait). */
  HostBufferInfo infos[1] = {{1, 0, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 1, 1);
  if (!d) return;
  Rec* r = &g_rec[0];
  r->stop_in_switch = 2;
  /* 0 ms is a valid duration, so -1 marks a stop that has not run. */
  r->stop_ms = -1;
  d->t->start(d);
  CHECK(WaitCount(r, 2), "switches up to the stop");
  /* The limit lies well below the 1000 ms wait, so a stop that waits for its own thread cannot
     pass. */
  CHECK(Load(&r->stop_ms) >= 0 && Load(&r->stop_ms) < 500, "stop in the switch took %d ms",
        Load(&r->stop_ms));
  HostSleepMs(100);
  CHECK(r->count == 2, "no switch after the stop: %d", r->count);
  /* The count goes on from 2. The stop was tied to switch number 2 and does not fire again, so the
     switches 3 and 4 arrive. */
  CHECK(d->t->start(d) == ASE_OK && WaitCount(r, 4), "started again from the host's thread");
  d->t->stop(d);
  CHECK(d->t->Release(d) == 0, "release");
}

static void CaseReleaseWhileRunning(void) {
  HostBufferInfo infos[1] = {{1, 3, {NULL, NULL}}};
  HostAsio* d = Prepared(0, infos, 1, 1);
  if (!d) return;
  d->t->start(d);
  CHECK(WaitCount(&g_rec[0], 2), "switches");
  /* Releasing without stop must end the clock before it returns: the next lines expect that the
     library can be unloaded at once and that the count stands still. */
  CHECK(d->t->Release(d) == 0, "last release of a running driver");
  int n = g_rec[0].count;
  CHECK(g_can_unload_now() == S_OK_, "freed");
  HostSleepMs(80);
  CHECK(g_rec[0].count == n, "no switch after the release");
}

static void CaseControlPanel(void) {
  HostAsio* d = NewDriver();
  if (!d) return;
  int32_t rc = d->t->controlPanel(d);
  /* Both answers are accepted, because the system may not be able to show a panel; the window
     check below decides which one was right. */
  CHECK(rc == ASE_OK || rc == ASE_NotPresent, "controlPanel %d", rc);
  int window = HostPanelWindowExists();
  /* A negative value means that the host cannot tell whether there is a window, and the comparison
     is left out. */
  if (window >= 0) CHECK((rc == ASE_OK) == window, "result %d, window %d", rc, window);
  d->t->Release(d);
}

static void CaseComCreate(const char* library) {
  HostAsio* d = NULL;
  int done = HostComCreate(&kDriverClsid, library, &d);
  /* Negative means that the case does not apply, 1 that the driver was created. After a failed
     creation HostComRemove still runs at the end. */
  if (done < 0) return; /* no COM on this system */
  CHECK(done == 1 && d, "CoCreateInstance with the class identifier as interface");
  if (d) {
    HostBufferInfo infos[2] = {{1, 1, {NULL, NULL}}, {0, 0, {NULL, NULL}}};
    /* The recorder is set up as Prepared does it, but by hand, since this driver comes from
       CoCreateInstance and not from NewDriver. */
    memset(&g_rec[0], 0, sizeof g_rec[0]);
    g_rec[0].drv = d;
    g_rec[0].infos = infos;
    g_rec[0].input_entries[0] = 0;
    g_rec[0].inputs = 1;
    g_rec[0].time_info = 1;
    /* init answers 1 for success here, not ASE_OK. Prepared does not look at the answer. */
    CHECK(d->t->init(d, NULL) == 1, "init");
    CHECK(d->t->createBuffers(d, infos, 2, kFrames, g_callbacks[0]) == ASE_OK, "create");
    CHECK(d->t->start(d) == ASE_OK && WaitCount(&g_rec[0], 2), "switches");
    /* Input 1 is the only input and so stands at position 0, which gives it the 1000 Hz tone. */
    CHECK(g_rec[0].pos_lo[1] == 2048 && ToneMismatches(&g_rec[0], 0, 44100.0) == 0, "tone");
    d->t->stop(d);
    d->t->disposeBuffers(d);
    CHECK(d->t->Release(d) == 0, "release");
  }
  HostComRemove(&kDriverClsid, library);
}

/* Exit code 2 means that the tests could not run, 1 that a check failed and 0 that none did.
   Without a case name the whole table and then com_create are run; unload_while_running has to be
   asked for by name. */
int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: asio_host <library> [case]\n");
    return 2;
  }
  void* lib = HostLoadLibrary(argv[1]);
  if (!lib) {
    printf("cannot load %s\n", argv[1]);
    return 2;
  }
  g_get_class_object = (HostGetClassObject)HostSymbol(lib, "DllGetClassObject");
  g_can_unload_now = (HostCanUnloadNow)HostSymbol(lib, "DllCanUnloadNow");
  if (!g_get_class_object || !g_can_unload_now) {
    printf("the COM exports are missing\n");
    return 2;
  }
  static const struct { const char* name; void (*run)(void); } kCases[] = {
      {"com_counts", CaseComCounts},
      {"fixed_properties", CaseFixedProperties},
      {"sample_rates_and_selectors", CaseSampleRatesAndSelectors},
      {"failed_creations", CaseFailedCreations},
      {"switches_and_tones", CaseSwitchesAndTones},
      {"time_info", CaseTimeInfo},
      {"start_rules", CaseStartRules},
      {"double_start", CaseDoubleStart},
      {"two_drivers", CaseTwoDrivers},
      {"slow_host_callback", CaseSlowHostCallback},
      {"stop_in_switch", CaseStopInSwitch},
      {"release_while_running", CaseReleaseWhileRunning},
      {"control_panel", CaseControlPanel},
  };
  const char* only = argc > 2 ? argv[2] : NULL;
  if (only && strcmp(only, "unload_while_running") == 0) {
    /* A host that unloads the library with its driver still clocking (run alone: the driver
       is never released). */
    HostBufferInfo infos[1] = {{1, 0, {NULL, NULL}}};
    HostAsio* d = Prepared(0, infos, 1, 0);
    CHECK(d && d->t->start(d) == ASE_OK && WaitCount(&g_rec[0], 3), "clocking");
    /* From here on neither the driver nor the two exports may be called, as their code is gone.
       That is why this branch returns by itself and leaves out the last check. */
    HostFreeLibrary(lib);
    int n = Load(&g_rec[0].count);
    HostSleepMs(200);
    /* The clock must have been stopped by the unload itself; a thread still running would call the
       host again or run in code that is no longer mapped. */
    CHECK(Load(&g_rec[0].count) == n, "a switch after the unload");
    printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed ? 1 : 0;
  }
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    /* A name that matches nothing runs no case; only the last check is then counted. */
    if (only && strcmp(only, kCases[i].name) != 0) continue;
    int before = g_failed;
    kCases[i].run();
    printf("%s %s\n", g_failed == before ? "ok  " : "FAIL", kCases[i].name);
  }
  /* Kept out of the table because it needs the path of the library as an argument. */
  if (!only || strcmp(only, "com_create") == 0) {
    int before = g_failed;
    CaseComCreate(argv[1]);
    printf("%s com_create\n", g_failed == before ? "ok  " : "FAIL");
  }
  /* Catches a reference that one of the cases did not give back, for instance by returning early. */
  CHECK(g_can_unload_now() == S_OK_, "nothing left alive");
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed ? 1 : 0;
}
