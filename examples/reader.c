/* A minimal Sonvexa reader: opens a stream, reads blocks of 1024 stereo sample points with
 * their ChunkInfo and checks the example writer's signal.
 *
 *   example_reader [STREAM_ID [BLOCKS]]      (defaults: "Example", 100 blocks)
 *
 * It prints "reading" once its reader is open (it then gets everything written from that moment
 * on), and ends after BLOCKS blocks, when the writer has gone (closed, or its program ended)
 * after sending some, or after 5 seconds without data. Exit code 0 when every block arrived
 * whole and in order. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sonvexa.h"

/* The block's UTC time from the 80-bit extended xUnixTime (see the writer). */
static double UnixTime(const SVX_ChunkInfo* info) {
  const uint8_t* x = info->xUnixTime;
  uint64_t significand = 0;
  int exponent = (x[8] | (x[9] << 8)) & 0x7FFF, i;
  for (i = 7; i >= 0; --i) significand = (significand << 8) | x[i];
  if (significand == 0) return 0;
  return ldexp((double)significand, exponent - 16383 - 63) * (x[9] & 0x80 ? -1 : 1);
}

#define CHANNELS 2
#define BLOCK 1024

int main(int argc, char** argv) {
  const char* id = argc > 1 ? argv[1] : "Example";
  long blocks = argc > 2 ? strtol(argv[2], NULL, 10) : 100;
  static float samples[BLOCK * CHANNELS];
  SVX_ChunkInfo info;
  double remembered = 0, rate = 0;
  int32_t handle, got;
  long b = 0, bad = 0, records = 0;
  int idle_ms = 0;
  int64_t first = -1;

  /* The rate the stream's entry remembers: the writer's only if one has the stream open already.
   * The points' own rate comes in the records that come with them. */
  handle = SVX_OpenAudioInput(id, "example reader", 0, &remembered, CHANNELS, 0, 0, NULL);
  if (handle < 0) {
    fprintf(stderr, "cannot open \"%s\": %s\n", id, SVX_ErrorCodeToString(handle));
    return 1;
  }
  printf("reading \"%s\"\n", id);
  fflush(stdout);

  while (b < blocks && idle_ms < 5000) {
    /* The record must be fresh and say 256 bytes, or the library leaves it untouched. */
    memset(&info, 0, sizeof(info));
    info.iStructSize = (int32_t)sizeof(info);
    /* Exactly BLOCK points or, after 500 ms, none. */
    got = SVX_ReadInputSamplePoints(handle, samples, BLOCK, CHANNELS, 500, &info, NULL);
    if (got < 0) {
      fprintf(stderr, "read: %s\n", SVX_ErrorCodeToString(got));
      break;
    }
    if (got == 0) {
      /* Nothing came: the record tells whether a writer has the stream open at all. */
      if (!(info.iValidity & SVX_CHUNK_WRITER_OPEN) && b > 0) {
        printf("the writer has gone\n");
        break;
      }
      idle_ms += 500;
      continue;
    }
    idle_ms = 0;
    if (first < 0) first = (int64_t)samples[0];
    /* Point k carries k and -k; nTotalPoints says where the block lies in the stream (the
     * record comes only when this read began where a block of the writer began). */
    if (samples[0] != (float)(first + b * BLOCK) || samples[1] != -samples[0] ||
        samples[2 * (BLOCK - 1)] != samples[0] + (BLOCK - 1)) {
      ++bad;
    }
    if (info.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) {
      ++records;
      if (rate == 0) rate = info.dSampleRate; /* the writer's rate, from its first record */
      if (info.nTotalPoints != (int64_t)samples[0] || info.dSampleRate != rate) ++bad;
      /* The writer stamps its blocks with the time of day: it must be about now. */
      if ((info.iValidity & SVX_CHUNK_VALID_TIME) &&
          fabs(UnixTime(&info) - (double)time(NULL)) > 3600) {
        ++bad;
      }
    }
    ++b;
  }
  SVX_CloseAudioInput(handle);
  if (rate == 0) rate = remembered; /* no record came: all there is */
  printf("read %ld blocks at %.0f points/s, %ld with their record, %ld wrong\n", b, rate, records,
         bad);
  return b == blocks && bad == 0 ? 0 : 1;
}
