/* c_host LIBRARY: a program written in C that uses in_Sonvexa the way a third-party writer and
 * reader would, with its own declarations of the exported functions and of the 256-byte chunk
 * record (not the library's header), so that the binary interface of each build (32-bit, 64-bit,
 * native) is checked from outside. Exit code 0 when everything came through; otherwise the first
 * fault is printed.
 *
 * First run: a writer leaves the stream's entry with 3 channels, and the library is unloaded (the
 * entry goes into the INI file). Second run: the stream is created afresh with 3 channels, a reader
 * and a writer exchange three blocks, every point and every chunk record byte must arrive. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
/* On 32-bit Windows the calling convention decides who takes the arguments off the stack, so every
   function pointer type below carries it; a mismatch would corrupt the stack there. */
#define HOST_CALL __cdecl
static void* load(const char* path) {
  return (void*)LoadLibraryA(path);
}
static void* symbol(void* lib, const char* name) {
  return (void*)GetProcAddress((HMODULE)lib, name);
}
static void unload(void* lib) {
  FreeLibrary((HMODULE)lib);
}
#else
#include <dlfcn.h>
#define HOST_CALL
static void* load(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* symbol(void* lib, const char* name) {
  return dlsym(lib, name);
}
static void unload(void* lib) {
  dlclose(lib);
}
#endif

/* The chunk record as the published byte offsets give it. */
typedef struct host_chunk {
  int32_t size;           /*   0 */
  uint32_t validity;      /*   4 */
  int32_t points;         /*   8 */
  int32_t channels;       /*  12 */
  int64_t total;          /*  16 */
  double rate;            /*  24 */
  double radio_frequency; /*  32 */
  double value_range;     /*  40 */
  uint8_t spare1[128];    /*  48 */
  double relative_time;   /* 176 */
  uint8_t unix_time[10];  /* 184 */
  uint8_t spare2[22];     /* 194 */
  double latitude;        /* 216 */
  double longitude;       /* 224 */
  double altitude;        /* 232 */
  double speed;           /* 240 */
  uint8_t spare3[8];      /* 248 */
} host_chunk;
/* The fields and spares fill all 256 bytes without padding (194 + 22 = 216, where latitude
   starts). exchange compares whole records byte by byte, so a padding gap would bring undefined
   bytes into that comparison. */
_Static_assert(sizeof(host_chunk) == 256, "chunk record size");
_Static_assert(offsetof(host_chunk, total) == 16, "nTotalPoints");
_Static_assert(offsetof(host_chunk, relative_time) == 176, "dRelativeTime");
_Static_assert(offsetof(host_chunk, unix_time) == 184, "xUnixTime");
_Static_assert(offsetof(host_chunk, latitude) == 216, "dLatitude");
_Static_assert(offsetof(host_chunk, spare3) == 248, "reserved3");

/* These signatures are the only description of the exports this program has: symbol returns an
   untyped address, so the compiler cannot notice when one differs from the library. */
typedef const char*(HOST_CALL* text_fn)(int32_t);
typedef int32_t(HOST_CALL* open_output_fn)(const char*, const char*, double, int32_t);
typedef int32_t(HOST_CALL* output_params_fn)(const char*, double*, int32_t*);
typedef int32_t(HOST_CALL* can_write_fn)(int32_t);
typedef int32_t(HOST_CALL* write_fn)(int32_t, const float*, int32_t, int32_t, int32_t,
                                     const host_chunk*, int32_t*);
typedef void(HOST_CALL* close_fn)(int32_t);
typedef int32_t(HOST_CALL* open_input_fn)(const char*, const char*, double, double*, int32_t,
                                          int32_t, int32_t, host_chunk*);
typedef int32_t(HOST_CALL* read_fn)(int32_t, float*, int32_t, int32_t, int32_t, host_chunk*,
                                    int32_t*);

/* Filled by bind_api for one load of the library. The function pointers die with unload(lib), so
   prime and exchange each bind a table of their own. */
typedef struct host_api {
  void* lib;
  text_fn error_text;
  open_output_fn open_output;
  output_params_fn output_params;
  can_write_fn can_write;
  write_fn write;
  close_fn close_output;
  open_input_fn open_input;
  read_fn read;
  close_fn close_input;
} host_api;

#define STREAM "CHostStream"
#define CHANNELS 3
#define BLOCK 1000
#define BLOCKS 3
#define RATE 8000.0

/* Returns 1 so that a caller can either return the result at once or keep it in its bad flag and
   carry on to the cleanup. */
static int fail(const char* what, long long got, long long want) {
  printf("c_host (%d-bit): %s: got %lld, want %lld\n", (int)(sizeof(void*) * 8), what, got, want);
  return 1;
}

static int bind_api(const char* path, host_api* api) {
  memset(api, 0, sizeof(*api));
  api->lib = load(path);
  if (!api->lib) return fail("library does not load", 0, 1);
  api->error_text = (text_fn)symbol(api->lib, "SVX_ErrorCodeToString");
  api->open_output = (open_output_fn)symbol(api->lib, "SVX_OpenAudioOutput");
  api->output_params = (output_params_fn)symbol(api->lib, "SVX_GetOutputParams");
  api->can_write = (can_write_fn)symbol(api->lib, "SVX_CanWriteOutput");
  api->write = (write_fn)symbol(api->lib, "SVX_WriteOutputSamplePoints");
  api->close_output = (close_fn)symbol(api->lib, "SVX_CloseAudioOutput");
  api->open_input = (open_input_fn)symbol(api->lib, "SVX_OpenAudioInput");
  api->read = (read_fn)symbol(api->lib, "SVX_ReadInputSamplePoints");
  api->close_input = (close_fn)symbol(api->lib, "SVX_CloseAudioInput");
  /* All nine exports are checked together here, so the callers use the table without testing
     single pointers. */
  if (!api->error_text || !api->open_output || !api->output_params || !api->can_write ||
      !api->write || !api->close_output || !api->open_input || !api->read || !api->close_input)
    return fail("missing export", 0, 1);
  return 0;
}

/* The record of block b: every field and spare byte differs between blocks. */
static void block_chunk(int b, host_chunk* c) {
  size_t i;
  memset(c, 0, sizeof(*c));
  c->size = (int32_t)sizeof(*c);
  c->validity = 0x0E;
  c->points = BLOCK;
  c->channels = CHANNELS;
  c->total =
      (int64_t)b * BLOCK + ((int64_t)1 << 33); /* above 32 bits: the high half must come through */
  c->rate = RATE;
  c->radio_frequency = 7.05e6 + b;
  c->value_range = 1.0;
  /* The cast keeps the low eight bits, so the pattern wraps: for block 0, byte 37 is 259 - 256 =
     3. Neighbouring bytes differ, which exposes a shifted copy. */
  for (i = 0; i < sizeof(c->spare1); ++i) c->spare1[i] = (uint8_t)(i * 7 + b);
  c->relative_time = b * (BLOCK / RATE);
  for (i = 0; i < sizeof(c->unix_time); ++i) c->unix_time[i] = (uint8_t)(0xA0 + i + b);
  for (i = 0; i < sizeof(c->spare2); ++i) c->spare2[i] = (uint8_t)(0x55 ^ (i + b));
  c->latitude = 51.5 + b;
  c->longitude = -0.125 - b;
  c->altitude = 35.0 + b;
  c->speed = 12.5 * b;
  for (i = 0; i < sizeof(c->spare3); ++i) c->spare3[i] = (uint8_t)(0xF0 + i + b);
}

/* Sample for block b, point i, channel c. The factor 8 leaves room for the channel, so no two
   samples of the run are equal: value(1, 2, 1) is 1002 * 8 + 1 + 0.25 = 8017.25. Even the largest,
   23994.25, is exact in a float, which lets exchange compare with != and no tolerance. */
static float value(int b, int i, int c) {
  return (float)((b * BLOCK + i) * 8 + c) + 0.25f;
}

/* Opens and closes an output without writing a single point; main runs it before exchange, which
   then loads the library again. */
static int prime(const char* path) {
  host_api api;
  int32_t h;
  if (bind_api(path, &api)) return 1;
  h = api.open_output(STREAM, "C host", RATE, CHANNELS);
  if (h < 0) return fail("prime: open output", h, 0);
  api.close_output(h);
  unload(api.lib);
  return 0;
}

static int exchange(const char* path) {
  static float source[BLOCK * CHANNELS], dest[BLOCK * CHANNELS];
  host_api api;
  host_chunk sent[BLOCKS], got;
  double rate = 0;
  int32_t channels = 0, reader, writer, waited, r;
  int b, i, c, bad = 0;
  if (bind_api(path, &api)) return 1;
  if (strcmp(api.error_text(-17), "invalid handle") != 0) bad = fail("text of -17", 0, 1);
  if (strcmp(api.error_text(-21), "cannot read yet") != 0) bad = fail("text of -21", 0, 1);

  reader = api.open_input(STREAM, "C host reader", 0.0, &rate, CHANNELS, 0, 0, NULL);
  /* Without a handle nothing further can be tested, so a failed open returns at once. Later faults
     only set bad, so that both handles are still closed and the library unloaded. */
  if (reader < 0) return fail("open input", reader, 0);
  writer = api.open_output(STREAM, "C host", RATE, CHANNELS);
  if (writer < 0) return fail("open output", writer, 0);
  r = api.output_params(STREAM, &rate, &channels);
  if (r != 0 || rate != RATE || channels != CHANNELS)
    bad = fail("output params", channels, CHANNELS);
  r = api.can_write(writer);
  /* Worked through: 262144 / 3 * 3 = 262143 samples is the largest whole number of points, one
     sample less is 262142, and a third of that rounds down to 87380 points. Changing CHANNELS
     changes the expected figure with it. */
  if (r != (262144 / CHANNELS * CHANNELS - 1) / CHANNELS) bad = fail("free space", r, 0);
  if (api.can_write(writer + 9 * 256) != -17)
    bad = fail("bad handle", api.can_write(writer + 9 * 256), -17);

  /* All blocks are written before the first is read. Their 3000 points fit well within the free
     space checked above, so no write should have to wait. */
  for (b = 0; b < BLOCKS && !bad; ++b) {
    for (i = 0; i < BLOCK; ++i)
      for (c = 0; c < CHANNELS; ++c) source[i * CHANNELS + c] = value(b, i, c);
    block_chunk(b, &sent[b]);
    /* Preset to a value that the check below refuses: a waited of 0 then proves that the library
       stored it. */
    waited = -1;
    r = api.write(writer, source, BLOCK, CHANNELS, 1000, &sent[b], &waited);
    if (r < 0 || waited != 0) bad = fail("write", r, 0);
  }
  for (b = 0; b < BLOCKS && !bad; ++b) {
    /* Clearing both buffers keeps data of the previous block from passing as this one's. The size
       field is filled in again before the call, as the record passed in states its own length. */
    memset(dest, 0, sizeof(dest));
    memset(&got, 0, sizeof(got));
    got.size = (int32_t)sizeof(got);
    waited = -1;
    r = api.read(reader, dest, BLOCK, CHANNELS, 1000, &got, &waited);
    if (r != BLOCK) {
      bad = fail("read", r, BLOCK);
      break;
    }
    /* Samples are interleaved, so index 5 is point 1, channel 2. The report gives the place and
       not the sample: in block 1 that index prints got 1001 (the point counted over all blocks),
       want 2 (the channel). */
    for (i = 0; i < BLOCK * CHANNELS && !bad; ++i)
      if (dest[i] != value(b, i / CHANNELS, i % CHANNELS))
        bad = fail("point", b * BLOCK + i / CHANNELS, i % CHANNELS);
    /* Compared ahead of the raw bytes so that a wrong total is printed as a number; the byte loop
       would name just an offset and the block. */
    if (got.total != sent[b].total) bad = fail("nTotalPoints", got.total, sent[b].total);
    for (i = 0; i < (int)sizeof(got) && !bad; ++i)
      if (((const uint8_t*)&got)[i] != ((const uint8_t*)&sent[b])[i])
        bad = fail("chunk record byte", i, b);
  }
  api.close_output(writer);
  api.close_input(reader);
  /* Both variables still hold the old handle numbers, which must now be refused with -17. This has
     to come before unload, after which the function pointers may not be called. */
  r = api.read(reader, dest, 1, CHANNELS, 0, NULL, NULL);
  if (r != -17) bad = fail("read after close", r, -17); /* a closed handle is no handle */
  r = api.write(writer, source, 1, CHANNELS, 0, NULL, NULL);
  if (r != -17) bad = fail("write after close", r, -17);
  unload(api.lib);
  if (!bad)
    printf("c_host (%d-bit): %d blocks of %d points came through\n", (int)(sizeof(void*) * 8),
           BLOCKS, BLOCK);
  return bad;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: c_host LIBRARY\n");
    return 2;
  }
  if (prime(argv[1])) return 1;
  /* The result of exchange, 0 or 1, becomes the exit code; 2 is kept for a wrong command line. */
  return exchange(argv[1]);
}
