/* A minimal Sonvexa writer: opens a stream and writes a stereo test signal into it in real
 * time, one block of 1024 sample points at a time, each with a ChunkInfo.
 *
 *   example_writer [STREAM_ID [BLOCKS [RATE]]]   (defaults: "Example", 100 blocks, 48000/s)
 *
 * Channel 0 of point k carries k (exact in a float up to 2^24), channel 1 carries -k, so that a
 * reader can check what it gets. Exit code 0 when every block went out. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sonvexa.h"

#ifdef _WIN32
#include <windows.h>
static void SleepMs(int ms) { Sleep((DWORD)ms); }
#else
static void SleepMs(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
#endif

/* xUnixTime is an x87 80-bit extended value: 64-bit significand with its integer bit, 15-bit
 * exponent (bias 16383), sign; little-endian. Written here from a double. */
static void SetUnixTime(SVX_ChunkInfo* info, double seconds) {
  uint8_t* x = info->xUnixTime;
  int e = 0, i;
  memset(x, 0, 10);
  if (seconds != 0) {
    uint64_t significand = (uint64_t)ldexp(frexp(fabs(seconds), &e), 64); /* 1.f * 2^63 */
    int exponent = e - 1 + 16383;
    for (i = 0; i < 8; ++i) x[i] = (uint8_t)(significand >> (8 * i));
    x[8] = (uint8_t)exponent;
    x[9] = (uint8_t)((exponent >> 8) | (seconds < 0 ? 0x80 : 0));
  }
}

#define CHANNELS 2
#define BLOCK 1024

int main(int argc, char** argv) {
  const char* id = argc > 1 ? argv[1] : "Example";
  long blocks = argc > 2 ? strtol(argv[2], NULL, 10) : 100;
  const double rate = argc > 3 ? strtod(argv[3], NULL) : 48000.0;
  static float samples[BLOCK * CHANNELS];
  SVX_ChunkInfo info;
  int32_t handle, result;
  double start;
  long b;
  int i;

  if (!(rate >= 1000 && rate <= 1e6)) {
    fprintf(stderr, "a rate of 1000 to 1000000 points per second, please\n");
    return 1;
  }
  handle = SVX_OpenAudioOutput(id, "example writer", rate, CHANNELS);
  if (handle < 0) {
    fprintf(stderr, "cannot open \"%s\": %s\n", id, SVX_ErrorCodeToString(handle));
    return 1;
  }

  /* A fresh record: all zero, then the fields every record needs. */
  memset(&info, 0, sizeof(info));
  info.iStructSize = (int32_t)sizeof(info); /* 256: anything else and readers get no record */
  info.nChannelsPerPoint = CHANNELS;
  info.dValueRange = 1.0;
  info.dLatitude = SVX_NO_POSITION;
  info.dLongitude = -99.999999;
  info.dSampleRate = rate;
  info.iValidity = SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_VALID_TIME;
  start = (double)time(NULL); /* UTC seconds since 1970 */

  for (b = 0; b < blocks; ++b) {
    for (i = 0; i < BLOCK; ++i) {
      float k = (float)(b * BLOCK + i);
      samples[i * CHANNELS] = k;
      samples[i * CHANNELS + 1] = -k;
    }
    info.nPointsInChunk = BLOCK;
    info.nTotalPoints = (int64_t)b * BLOCK;
    info.dRelativeTime = info.nTotalPoints / rate;
    SetUnixTime(&info, start + info.dRelativeTime);
    /* Waits up to 1 s for the slowest reader; -20 means no room came free in that time. */
    result = SVX_WriteOutputSamplePoints(handle, samples, BLOCK, CHANNELS, 1000, &info, NULL);
    if (result < 0) {
      fprintf(stderr, "block %ld: %s\n", b, SVX_ErrorCodeToString(result));
      SVX_CloseAudioOutput(handle);
      return 1;
    }
    /* The library does not pace a writer: sleep for the block's duration (about 21 ms). */
    SleepMs((int)(BLOCK * 1000 / rate));
  }
  SVX_CloseAudioOutput(handle);
  printf("wrote %ld blocks of %d points to \"%s\"\n", blocks, BLOCK, id);
  return 0;
}
