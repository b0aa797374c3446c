// Sonvexa_Test_Client: loads in_Sonvexa by path, writes a swept test tone into a stream and/or
// reads one, optionally shows the library's control panel, and prints one character per block.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "binding.h"
#include "chunk_info.h"
#include "chunk_text.h"
#include "console.h"
#include "os.h"
#include "sonvexa.h"

namespace {

using namespace svx;

// Points per block, not floats: the block buffers hold 4096 * 2 = 8192 floats. At 44100 S/s one
// block lasts about 93 ms.
constexpr int kBlockPoints = 4096;
// GenerateBlock writes exactly two values per point, so this cannot change without it.
constexpr int kChannels = 2;
constexpr int kFirstBlocks = 30;  // run at least this many blocks, whatever the keys say
constexpr int kTimeoutMs = 200;
constexpr int kPanelClosedEvent = 10;
constexpr double kTwoPi = 6.283185307179586;

LibraryBinding g_binding;
// Travels with each written block. Its sample rate also sets the rate of the output stream and of
// the generated tone.
SVX_ChunkInfo g_outInfo;
SVX_ChunkInfo g_inInfo;
// Both ID arrays are 44 bytes, the size SetStreamId passes to snprintf; the three must change
// together.
char g_outStreamId[44] = "Test";
char g_inStreamId[44] = "Test";
void* g_panelWindow = nullptr;
// Set by the panel's callback or by PumpMessages when the window goes, and not reset during the
// run.
int g_panelClosed = 0;
// Once this is 0, PumpMessages returns false at once and takes no further messages.
int g_pumpRunning = 1;

// Only raises a flag; the loops in RunBlocks and main notice it on their next pass.
intptr_t SVX_CALLBACK OnPanelEvent(intptr_t /*user_value*/, int32_t event, intptr_t, intptr_t) {
  if (event == kPanelClosedEvent) g_panelClosed = 1;
  return 0;
}

// Dispatches what is waiting for this thread (the panel lives in it); false once the panel
// window or the thread's queue has ended.
bool PumpMessages() {
  // Drains the queue until nothing waits, so one call per block is enough to keep the panel
  // responsive.
  while (g_pumpRunning) {
    os::PumpEvent e = os::PumpOneMessage(g_panelWindow);
    if (e == os::PumpEvent::kNone) break;
    if (e == os::PumpEvent::kWindowDestroyed) {
      g_panelWindow = nullptr;
      g_panelClosed = 1;
      g_pumpRunning = 0;
    } else if (e == os::PumpEvent::kQuit) {
      g_pumpRunning = 0;
    }
  }
  return g_pumpRunning != 0;
}

// Takes the text after "/i=" or "/o=", cut to a stream ID's 40 characters.
void SetStreamId(char* id, const char* text) {
  // The precision does the cutting and snprintf ends the text with a NUL. Empty text, as from
  // "/i=", gives an empty ID rather than "Test".
  snprintf(id, 44, "%.*s", SVX_STREAM_ID_MAX, text);
}

// Set when a stream could not be opened; the run then ends with exit code 1.
bool g_openFailed = false;

// Needs PrepareOutputInfo to have run, since the rate comes from g_outInfo. Used for the /o option
// and again for the 'O' key.
void OpenOutput() {
  printf("\r\nSVX_OpenAudioOutput, to transmit stream-ID \"%s\" ..", g_outStreamId);
  int32_t r = Binding_OpenAudioOutput(&g_binding, g_outStreamId, "Source description",
                                      g_outInfo.dSampleRate, kChannels, 500, 0);
  if (r < 0) {
    // Stays set even if a later try with 'O' succeeds, so the exit code is still 1.
    g_openFailed = true;
    printf("\r\nFailed to open the audio-output for writing,\r\n\terror code %d = %s .",
           static_cast<int>(r), Binding_ErrorCodeToString(&g_binding, r));
  } else {
    printf("..ok.");
  }
}

void OpenInput() {
  printf("\r\nSVX_OpenAudioInput, to receive stream-ID \"%s\" ..", g_inStreamId);
  // Serves this call only; the record that 'd' dumps is g_inInfo, which the reads pass.
  SVX_ChunkInfo current;
  PrepareChunkInfo(&current);
  double rate = 0.0;
  int32_t r = Binding_OpenAudioInput(&g_binding, g_inStreamId, "SonvexaTestClient", 44100.0, &rate,
                                     kChannels, 1000, 0, &current);
  if (r < 0) {
    g_openFailed = true;
    printf("\r\nFailed to open the audio-input for reading,\r\n\terror code %d = %s .",
           static_cast<int>(r), Binding_ErrorCodeToString(&g_binding, r));
  } else {
    printf("..ok, %.1lf S/s", rate);
  }
}

// Fixes the stream's starting point: rate, value range and the present UTC time. The clock is read
// only here; afterwards WriteBlock moves the time on by the length of each block written.
void PrepareOutputInfo() {
  PrepareChunkInfo(&g_outInfo);
  g_outInfo.dSampleRate = 44100.0;
  g_outInfo.dValueRange = 1.0;
  g_outInfo.iValidity = 0x0E;
  g_outInfo.dRelativeTime = 0.0;
  SVX_SystemTime t;
  os::GetUtcTime(&t);
  // Milliseconds become a fraction of the second: 12 s and 250 ms give 12.25.
  SetUnixTime(&g_outInfo, DateTimeToUnixSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                                t.wSecond + t.wMilliseconds / 1000.0));
}

// A complex tone around 2000 Hz whose frequency swings by about 628 Hz every 10 seconds; the
// phases run on from block to block, so blocks join without a jump.
struct TestSignal {
  // Both phases are in radians and stay within one turn between samples.
  double carrier = 0.0;
  double modulation = 0.0;
};

// Fills 2 * kBlockPoints floats with the sine in the first channel and the cosine of the same
// angle in the second. `fs` must not be zero.
void GenerateBlock(TestSignal* s, double fs, float* block) {
  // 2000 turns per second in radians, divided by the rate: about 0.285 per sample at 44100 S/s.
  // The modulation makes a tenth of a turn per second, hence its 10-second period.
  const double carrier_step = 12566.370614359172 / fs;
  const double modulation_step = 0.6283185307179586 / fs;
  for (int i = 0; i < kBlockPoints; ++i) {
    // This is a phase offset of up to 1000 turns, not a frequency. Its rate of change peaks at
    // 1000 * 2 pi / 10 = 628 turns per second, so the tone moves between about 1372 and 2628 Hz.
    double deviation = cos(s->modulation) * 6283.185307179586;
    s->modulation += modulation_step;
    // Taking off a whole turn leaves the cosine as it was and keeps the phase small, so precision
    // does not fade in a long run. One subtraction is enough because a step is far less than a
    // turn.
    if (s->modulation > kTwoPi) s->modulation -= kTwoPi;
    // The amplitude is 1% of the range of 1.0 announced in g_outInfo, or -40 dB.
    block[2 * i] = static_cast<float>(sin(s->carrier + deviation) * 0.01);
    block[2 * i + 1] = static_cast<float>(cos(s->carrier + deviation) * 0.01);
    s->carrier += carrier_step;
    if (s->carrier > kTwoPi) s->carrier -= kTwoPi;
  }
}

void DumpChunkInfo(const SVX_ChunkInfo& ci) {
  printf("\r\nAudio Chunk Info: %ld samples/chunk, %lg samples/sec,  %d chn/sample,",
         static_cast<long>(ci.nPointsInChunk), ci.dSampleRate,
         static_cast<int>(ci.nChannelsPerPoint));
  printf("\r\n  total samples=%ld, sizeof(ChunkInfo)=%d, range=%lg, validity=%lX .",
         static_cast<long>(static_cast<int32_t>(ci.nTotalPoints)), static_cast<int>(ci.iStructSize),
         ci.dValueRange, static_cast<unsigned long>(ci.iValidity));
  // The date is printed only when the record marks its time as valid.
  if (ci.iValidity & SVX_CHUNK_VALID_TIME) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    UnixSecondsToDateTime(GetUnixTime(&ci), &year, &month, &day, &hour, &minute, &seconds);
    // Cut, not rounded, so the fraction cannot reach 100: 59.999 s gives 5999 % 100 = 99 and
    // prints as 59.99.
    int hundredths = static_cast<int>(seconds * 100.0) % 100;
    printf("\r\n  %04d-%02d-%02d %02d:%02d:%02d.%02d", year, month, day, hour, minute,
           static_cast<int>(seconds), hundredths);
  }
  printf("\r\n");
}

// The main program's own state for one run.
struct TestRun {
  bool wantPanel = false;
  bool inputTest = false;
  bool outputTest = false;
  // Cleared by ESC or by the closing of a requested panel. It takes effect only after the first
  // kFirstBlocks blocks.
  bool keepRunning = true;
  TestSignal signal;
  int32_t readWaitTotal = 0;
  int32_t writeWaitTotal = 0;
  // The two error fields keep the latest failure even when later blocks succeed; a nonzero one is
  // reported at the end and makes the exit code 1.
  int32_t lastWriteError = 0;
  int32_t lastReadError = 0;
  int32_t pointsRead = 0;
  double inputRate = 0.0;   // from the records of the blocks read, 0: none said
  bool inputWriter = true;  // a writer had the input stream open at the last read without data
};

// Generates and sends one block. The record moves on only after a successful write; a refused
// block is not sent again, so the tone's phase runs on while the count and times stand still.
void WriteBlock(TestRun* run) {
  // Static to keep 32 KiB off the stack; the contents are rewritten in full on each call.
  static float block[kBlockPoints * kChannels];
  GenerateBlock(&run->signal, g_outInfo.dSampleRate, block);
  g_outInfo.nPointsInChunk = kBlockPoints;
  int32_t waited = 0;
  int32_t r = Binding_WriteOutputSamplePoints(&g_binding, block, kBlockPoints, kChannels,
                                              kTimeoutMs, &g_outInfo, &waited);
  // Waiting time counts for refused writes too.
  run->writeWaitTotal += waited;
  if (r < 0) {
    printf("O%d ", static_cast<int>(-r));
    run->lastWriteError = r;
    return;
  }
  printf("o");
  // 4096 / 44100 = 0.0929 s, added to both times so that they follow the points sent and not the
  // pace of the loop.
  double duration = kBlockPoints / g_outInfo.dSampleRate;
  g_outInfo.nTotalPoints += kBlockPoints;
  g_outInfo.dRelativeTime += duration;
  SetUnixTime(&g_outInfo, GetUnixTime(&g_outInfo) + duration);
}

// Handles three results: negative is an error code, zero means no data yet, and positive is the
// number of points received.
void ReadBlock(TestRun* run) {
  static float block[kBlockPoints * kChannels];
  int32_t waited = 0;
  int32_t r = Binding_ReadInputSamplePoints(&g_binding, block, kBlockPoints, kChannels, kTimeoutMs,
                                            &g_inInfo, &waited);
  run->readWaitTotal += waited;
  if (r < 0) {
    printf("E%d ", static_cast<int>(-r));
    run->lastReadError = r;
  } else if (r == 0) {
    // The record of a read that brought nothing tells whether a writer has the stream open.
    run->inputWriter = (g_inInfo.iValidity & SVX_CHUNK_WRITER_OPEN) != 0;
    printf("-");
  } else {
    run->pointsRead += r;
    run->inputWriter = true;
    // The rate the reader's open told is what the stream's entry remembered; the blocks' own
    // rate comes with their records.
    if (g_inInfo.iValidity & SVX_CHUNK_VALID_SAMPLE_RATE) run->inputRate = g_inInfo.dSampleRate;
    printf(".");
  }
}

// Upper and lower case differ. Closing a stream by key does not switch its test off: RunBlocks
// goes on calling, and the refusals show as E or O marks and count as errors at the end.
void ActOnKey(int key, TestRun* run) {
  if (key == os::kKeyEscape) run->keepRunning = false;
  if (key == 'i') Binding_CloseAudioInput(&g_binding);
  if (key == 'I') OpenInput();
  if (key == 'o') Binding_CloseAudioOutput(&g_binding);
  if (key == 'O') OpenOutput();
  if (key == 'd') DumpChunkInfo(g_inInfo);
}

void RunBlocks(TestRun* run) {
  // ESC pressed during the first 30 blocks ends the loop right after them, before the hints are
  // printed. Without ESC or a closed panel it runs on.
  for (int block = 0; block < kFirstBlocks || run->keepRunning; ++block) {
    if (block == kFirstBlocks) {
      printf("\r\nClose control panel, or press ESC to finish.");
      if (run->inputTest) {
        printf(
            "\r\nPress 'i' to close input prematurely, 'I' to re-open, 'd' to dump "
            "chunk-info.");
      }
      if (run->outputTest) printf("\r\nPress 'o' to close output prematurely, 'O' to re-open.");
      printf("\r\n");
    }
    // The write comes first, so when both tests use the same stream ID the read can find the block
    // just sent.
    if (run->outputTest) WriteBlock(run);
    if (run->inputTest) ReadBlock(run);
    PumpMessages();
    // Much shorter than the 93 ms a block lasts, so this pause alone does not hold the loop to
    // real time.
    os::SleepMs(20);
    if (run->wantPanel && g_panelClosed) run->keepRunning = false;
    // ReadKey waits for a key, so it is called only when one is there. At most one key is handled
    // per block.
    if (os::KeyWaiting()) ActOnKey(os::ReadKey(), run);
  }
}

void PrintUsage(const char* lead) {
  printf("%sUsage: Sonvexa_Test <dll_name> [options].\r\n", lead);
  printf("Options :\r\n /i = input test\r\n /o = output test");
  printf("\r\n /c = show control panel\r\n");
  printf("Example :\r\n");
  printf("  Sonvexa_Test.exe C:\\Sonvexa\\build\\win32\\in_Sonvexa.dll /o=VLF /i=VLF /c");
  printf(
      "\r\n /i=StreamID and /o=StreamID name the stream to read or write (\"Test\" without"
      " '=';\r\n at most 40 characters, longer IDs are cut).\r\n"
      "Marks, one per block: . read, - nothing to read yet, o written;\r\n"
      " E or O with a number: a read or write refused with that code negated\r\n"
      " (\"O20\" is a write refused with code -20, cannot write yet; O15: output not open;\r\n"
      " E14: input not open).\r\n"
      "Exit code: 0 when all went well; 1 when a stream could not be opened or an error\r\n"
      " is reported at the end; -1 when the library is missing or does not load.\r\n"
      " --help, -h or /? shows this text.");
}

// Common end of the runs that pause; the caller prints the prompt first. A code of -1 reaches a
// POSIX shell as 255.
int WaitKeyAndEnd(int code) {
  os::ReadKey();
  Binding_Release(&g_binding);
  os::ConsoleClose();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  os::ConsoleOpen();
  printf(
      "Sonvexa_Test_Client - tester for the Sonvexa stream library, by the Sonvexa developers."
      " Compiled %s.\r\n",
      __DATE__);
  if (argc < 2) {
    PrintUsage("Missing argument. ");
    printf("\r\nPress any key to continue.");
    return WaitKeyAndEnd(-1);
  }
  // A request for help is no library path.
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "/?") == 0) {
    PrintUsage("");
    printf("\r\n");
    os::ConsoleClose();
    return 0;
  }

  Binding_Init(&g_binding);
  // Must precede the option loop, because /o opens its stream at once with the rate set here.
  PrepareOutputInfo();
  PrepareChunkInfo(&g_inInfo);

  const char* path = argv[1];
  int32_t loaded = Binding_Load(&g_binding, path);
  if (loaded != 0) {
    printf("Couldn't load \"%s\",\r\n error description: %s .", path,
           Binding_ErrorCodeToString(&g_binding, loaded));
    printf("\r\nPress any key");
    return WaitKeyAndEnd(-1);
  }
  printf("\r\nSuccessfully loaded the DLL (%s) .", path);

  TestRun run;
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    // Options act in the order given: "/o=VLF /i=VLF" opens the writer before the reader. /c must
    // match exactly, /i and /o only by their first two characters, and unknown options are passed
    // over.
    if (strcmp(a, "/c") == 0) {
      run.wantPanel = true;
    } else if (strncmp(a, "/i", 2) == 0) {
      run.inputTest = true;
      // The ID must be in place before OpenInput uses it; `a + 3` skips "/i=".
      if (a[2] == '=') SetStreamId(g_inStreamId, a + 3);
      OpenInput();
    } else if (strncmp(a, "/o", 2) == 0) {
      run.outputTest = true;
      if (a[2] == '=') SetStreamId(g_outStreamId, a + 3);
      OpenOutput();
    }
  }

  double winamp_rate = 0.0;
  int32_t winamp_channels = 0, winamp_initialised = 0, winamp_paused = 0;
  Binding_GetWinampParams(&g_binding, &winamp_rate, &winamp_channels, &winamp_initialised,
                          &winamp_paused);
  printf("\r\nWinamp: SR=%lg, %d channels, initialized=%d, paused=%d. ", winamp_rate,
         static_cast<int>(winamp_channels), static_cast<int>(winamp_initialised),
         static_cast<int>(winamp_paused));

  bool panel_opened = false;
  if (run.wantPanel) {
    const char* title = "Sonvexa_Test_Cient";
    // The title is set first because the console window is then looked up by it.
    os::SetConsoleTitleText(title);
    void* console_window = os::FindWindowByTitle(title);
    // The callback does not use the value: it is the binding record's address.
    intptr_t user_value = reinterpret_cast<intptr_t>(&g_binding);
    // Hands over g_panelWindow to be filled in; PumpMessages passes it on to tell when that window
    // is destroyed.
    int32_t r = Binding_ShowControlPanel(&g_binding, console_window, &g_panelWindow, 1, user_value,
                                         OnPanelEvent);
    if (r == 0) {
      panel_opened = true;
      printf("\r\nSuccessfully opened the control panel.");
      PumpMessages();
    } else {
      printf("\r\nCouldn't open the control panel: %s", Binding_ErrorCodeToString(&g_binding, r));
    }
  }

  if (run.inputTest || run.outputTest) {
    // The 30 stands for kFirstBlocks and is written out, so change both together. It makes 122880
    // points, about 2.8 s of signal.
    printf("\r\nProcessing 30*%d audio samples,", kBlockPoints);
    if (run.inputTest && run.outputTest) {
      printf(" input+output .");
    } else {
      printf(run.inputTest ? " input only ." : " output only .");
    }
  }
  printf(
      "\r\nLegend: .=successful input, -=no samples available, E=input error,\r\n"
      "\to=successful output, O=output error (with numeric error code).\r\n");

  RunBlocks(&run);

  if (run.inputTest) {
    if (run.lastReadError) {
      printf("\r\n Error while reading audio: %s",
             Binding_ErrorCodeToString(&g_binding, run.lastReadError));
    }
    printf("\r\n ReadInput has been waiting for a total of %d ms.",
           static_cast<int>(run.readWaitTotal));
    printf("\r\n Total number of sample points read = %ld", static_cast<long>(run.pointsRead));
    if (run.inputRate > 0) {
      printf("\r\n Sample rate of the input stream, from its blocks = %.1lf S/s", run.inputRate);
    }
    if (!run.inputWriter) printf("\r\n No writer had the input stream open at the end.");
    Binding_CloseAudioInput(&g_binding);
  }
  // The panel shares this thread, so its messages are handled between closing the input and
  // closing the output.
  PumpMessages();
  os::SleepMs(20);
  if (run.outputTest) {
    if (run.lastWriteError) {
      printf("\r\n Error while sending audio: %s",
             Binding_ErrorCodeToString(&g_binding, run.lastWriteError));
    }
    printf("\r\n WriteOutput has been waiting for a total of %d ms.",
           static_cast<int>(run.writeWaitTotal));
    Binding_CloseAudioOutput(&g_binding);
  }
  // The library must stay loaded while its panel is open, hence the wait before unloading.
  if (panel_opened && !g_panelClosed) {
    printf("\r\nWaiting for the Sonvexa control panel to close.. please close it");
    // Also ends when the window is destroyed or the queue quits; "Control panel closed." appears
    // only when the flag is found while the pump still runs.
    while (PumpMessages()) {
      if (g_panelClosed) {
        printf("\r\nControl panel closed.");
        break;
      }
      os::SleepMs(50);
    }
  }
  printf("\r\nAbout to free (unload) the DLL...");
  Binding_Unload(&g_binding);
  printf("\r\nSurvived unloading the DLL.");
  printf("\r\nPress any key to continue.");
  // Success only when every stream opened and no error is reported above.
  const bool failed = g_openFailed || (run.inputTest && run.lastReadError) ||
                      (run.outputTest && run.lastWriteError);
  return WaitKeyAndEnd(failed ? 1 : 0);
}
