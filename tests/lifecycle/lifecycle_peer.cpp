// A process for the lifecycle tests. It loads in_Sonvexa by path and runs the commands of its
// command line in order, printing one result per line:
//
//   lifecycle_peer <library> <command> [<command>...]
//     load                       load the library (attach)              -> "load ok"
//     unload                     unload it (detach)                     -> "unload done"
//     table                      the source table, see PrintTable
//     events                     the event history, oldest first       -> "event <text>"...
//     out <id> <rate> <ch> <description>  SVX_OpenAudioOutput           -> "out <result>"
//     in <id> <reader>           SVX_OpenAudioInput                     -> "in <result>"
//     buffer <id>                the stream's buffer and its entry, see PrintBuffer
//     mark <label>               -> "== <label>", to tell apart the phases of a run
//     signal <path>              create the file <path>
//     await <path>               wait until the file <path> exists
//     reading <handle> <ms>      a thread of its own waits in a read of <handle> for <ms>
//     exit                       exit(0) at once, while such threads still wait in the library
//     fork                       a forked child exits at once         -> "fork <exit code>"
//
// It looks at the shared memory through views of its own, opened only while the library is
// loaded (so they join what the library made) and closed before it unloads or exits. Exit
// code: 0 done, 2 bad command line or library, 3 an await ran out of time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os.h"
#include "sonvexa.h"

// Forks a child that exits at once (running the library's unload hook) and returns its exit
// code; -1 where the system cannot fork (fork_posix.cpp, fork_win32.cpp).
int ForkedChildExit();

namespace {

constexpr int kAwaitMs = 60000;  // generous: the test kills the peer long before

void Say(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);  // the test reads the file while the peer still runs
}

[[noreturn]] void Fail(const std::string& why, int code = 2) {
  Say("error " + why);
  exit(code);
}

std::string Text(const char* s, size_t size) {
  return std::string(s, strnlen(s, size));
}

std::string Number(double d) {
  char buf[40];
  snprintf(buf, sizeof(buf), "%.17g", d);
  return buf;
}

// Bytes of [begin, end) that are not zero.
size_t NonZero(const void* begin, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(begin);
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) n += p[i] != 0;
  return n;
}

struct Peer {
  std::string library_path;
  void* library = nullptr;
  decltype(&SVX_OpenAudioOutput) open_output = nullptr;
  decltype(&SVX_OpenAudioInput) open_input = nullptr;
  decltype(&SVX_ReadInputSamplePoints) read_input = nullptr;
  svx::os::SharedMemory table;
  std::vector<svx::os::SharedMemory> buffers;
};

void CloseViews(Peer* p) {
  svx::os::SharedMemoryClose(&p->table);
  for (svx::os::SharedMemory& b : p->buffers) svx::os::SharedMemoryClose(&b);
  p->buffers.clear();
}

void* Join(Peer* p, const std::string& name, size_t size, svx::os::SharedMemory* shm) {
  if (!p->library) Fail("looking at " + name + " without the library loaded");
  bool existed = false;
  if (!svx::os::SharedMemoryCreate(name.c_str(), size, shm, &existed) ||
      !svx::os::SharedMemoryMap(shm)) {
    Fail("cannot map " + name);
  }
  if (!existed) Say("note " + name + " was not there");
  return shm->view;
}

const SVX_SourceTable* Table(Peer* p) {
  if (!p->table.view) Join(p, "Sonvexa_SourceTable", sizeof(SVX_SourceTable), &p->table);
  return static_cast<const SVX_SourceTable*>(p->table.view);
}

// Bytes of an entry outside the fields that the INI file fills and outside iOutputFlags:
// all zero in a table that was just filled from the file.
size_t EntryStray(const SVX_SourceEntry& e) {
  const char* base = reinterpret_cast<const char*>(&e);
  auto span = [&](const void* from, const void* to) {
    return NonZero(
        from, static_cast<size_t>(static_cast<const char*>(to) - static_cast<const char*>(from)));
  };
  return span(e.pad1, e.Description) + span(e.pad2, &e.dSampleRate) +
         span(&e.unused1, &e.iOutputFlags) + span(&e.iPaused, &e.iDisableOutput) +
         span(e.unused2, base + sizeof(e));
}

// "attach", "change", "last", "events <count> <head>", "stray <bytes>" (non-zero bytes of the
// status text, player flags and event ring), then per entry
// "entry <i> <StreamID>|<Description>|<rate>|<channels>|<disable>|<day>|<outflags>|<stray>".
void PrintTable(Peer* p) {
  const SVX_SourceTable* t = Table(p);
  Say("attach " + std::to_string(t->iAttachCount));
  Say("change " + std::to_string(t->iChangeCount));
  Say("last " + std::to_string(t->iLastInstance));
  Say("events " + std::to_string(t->iEventCount) + " " + std::to_string(t->iEventHead));
  Say("stray " + std::to_string(NonZero(t->szStatusText, sizeof(t->szStatusText)) +
                                NonZero(&t->iPlayerEventFlags, sizeof(t->iPlayerEventFlags)) +
                                NonZero(t->events, sizeof(t->events))));
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    const SVX_SourceEntry& e = t->entries[i];
    Say("entry " + std::to_string(i) + " " + Text(e.StreamID, sizeof(e.StreamID)) + "|" +
        Text(e.Description, sizeof(e.Description)) + "|" + Number(e.dSampleRate) + "|" +
        std::to_string(e.nChannelsPerSamplePoint) + "|" + std::to_string(e.iDisableOutput) + "|" +
        std::to_string(t->iDayLastUsed[i]) + "|" + std::to_string(e.iOutputFlags) + "|" +
        std::to_string(EntryStray(e)));
  }
}

void PrintEvents(Peer* p) {
  const SVX_SourceTable* t = Table(p);
  int count = t->iEventCount < 0 ? 0 : t->iEventCount > 64 ? 64 : t->iEventCount;
  int head = t->iEventHead;
  for (int k = 0; k < count; ++k) {
    int i = ((head - count + k) % SVX_EVENT_COUNT + SVX_EVENT_COUNT) % SVX_EVENT_COUNT;
    Say("event " + Text(t->events[i].szText, sizeof(t->events[i].szText)));
  }
}

std::string SlotLine(const char* tag, int j, const SVX_ConnectionSlot& s) {
  return std::string(tag) + " " + std::to_string(j) + " " + std::to_string(s.iSlotFlags) + " " +
         std::to_string(s.iOwnerInstance) + " " + Text(s.szReaderName, sizeof(s.szReaderName));
}

// "bufflags", "bufwriter", "bufwrite", then "slot <j> <flags> <owner> <name>" for every slot
// that was ever used; "entryflags" and "mirror ..." the same from the entry named <id>.
void PrintBuffer(Peer* p, const std::string& id) {
  svx::os::SharedMemory shm;
  auto* b = static_cast<const SVX_StreamBuffer*>(
      Join(p, "SonvexaBuffer_" + id, sizeof(SVX_StreamBuffer), &shm));
  p->buffers.push_back(shm);
  Say("bufflags " + std::to_string(b->iFlags));
  Say("bufwriter " + std::to_string(b->iWriterInstance));
  Say("bufwrite " + std::to_string(b->iWriteIndex));
  for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
    const SVX_ConnectionSlot& s = b->slots[j];
    if (s.iSlotFlags || s.szReaderName[0]) Say(SlotLine("slot", j, s));
  }
  const SVX_SourceTable* t = Table(p);
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    const SVX_SourceEntry& e = t->entries[i];
    if (Text(e.StreamID, sizeof(e.StreamID)) != id) continue;
    Say("entryflags " + std::to_string(e.iOutputFlags));
    for (int j = 0; j < SVX_SLOT_COUNT; ++j) {
      const SVX_ConnectionSlot& s = e.SlotMirror[j];
      if (s.iSlotFlags || s.szReaderName[0]) Say(SlotLine("mirror", j, s));
    }
    return;
  }
  Say("entryflags none");
}

void Load(Peer* p) {
  if (p->library) Fail("loaded twice");
  bool not_found = false;
  p->library = svx::os::LibraryLoad(p->library_path.c_str(), &not_found);
  if (!p->library) Fail(std::string("cannot load the library") + (not_found ? " (not found)" : ""));
  p->open_output = reinterpret_cast<decltype(&SVX_OpenAudioOutput)>(
      svx::os::LibrarySymbol(p->library, "SVX_OpenAudioOutput"));
  p->open_input = reinterpret_cast<decltype(&SVX_OpenAudioInput)>(
      svx::os::LibrarySymbol(p->library, "SVX_OpenAudioInput"));
  p->read_input = reinterpret_cast<decltype(&SVX_ReadInputSamplePoints)>(
      svx::os::LibrarySymbol(p->library, "SVX_ReadInputSamplePoints"));
  if (!p->open_output || !p->open_input || !p->read_input) Fail("exports missing");
  Say("load ok");
}

void Unload(Peer* p) {
  CloseViews(p);
  svx::os::LibraryFree(p->library);
  p->library = nullptr;
  p->open_output = nullptr;
  p->open_input = nullptr;
  Say("unload done");
}

bool FileExists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: lifecycle_peer <library> <command>...");
  Peer peer;
  peer.library_path = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  size_t at = 0;
  auto next = [&](const std::string& cmd) -> const std::string& {
    if (at >= args.size()) Fail(cmd + ": argument missing");
    return args[at++];
  };
  while (at < args.size()) {
    const std::string cmd = args[at++];
    if (cmd == "load") {
      Load(&peer);
    } else if (cmd == "unload") {
      Unload(&peer);
    } else if (cmd == "table") {
      PrintTable(&peer);
    } else if (cmd == "events") {
      PrintEvents(&peer);
    } else if (cmd == "out") {
      std::string id = next(cmd), rate = next(cmd), ch = next(cmd), desc = next(cmd);
      if (!peer.open_output) Fail("out without the library");
      Say("out " + std::to_string(peer.open_output(
                       id.c_str(), desc.c_str(), strtod(rate.c_str(), nullptr), atoi(ch.c_str()))));
    } else if (cmd == "in") {
      std::string id = next(cmd), reader = next(cmd);
      if (!peer.open_input) Fail("in without the library");
      double rate = 0;
      Say("in " + std::to_string(
                      peer.open_input(id.c_str(), reader.c_str(), -1.0, &rate, 2, 0, 0, nullptr)));
    } else if (cmd == "buffer") {
      PrintBuffer(&peer, next(cmd));
    } else if (cmd == "mark") {
      Say("== " + next(cmd));
    } else if (cmd == "signal") {
      const std::string& path = next(cmd);
      FILE* f = fopen(path.c_str(), "wb");
      if (!f) Fail("cannot create " + path);
      fclose(f);
    } else if (cmd == "await") {
      const std::string& path = next(cmd);
      int waited = 0;
      for (; !FileExists(path) && waited < kAwaitMs; waited += 10) svx::os::SleepMs(10);
      if (waited >= kAwaitMs) Fail("await " + path + " timed out", 3);
    } else if (cmd == "reading") {
      int32_t handle = atoi(next(cmd).c_str()), ms = atoi(next(cmd).c_str());
      if (!peer.read_input) Fail("reading without the library");
      std::thread([read = peer.read_input, handle, ms] {
        static float buf[2 * 4096];
        read(handle, buf, 4096, 2, ms, nullptr, nullptr);
      }).detach();
      svx::os::SleepMs(200);  // inside its wait by now
    } else if (cmd == "exit") {
      CloseViews(&peer);
      exit(0);
    } else if (cmd == "fork") {
      Say("fork " + std::to_string(ForkedChildExit()));
    } else {
      Fail("unknown command " + cmd);
    }
  }
  // The library stays loaded: its unload hook runs as the process exits, as in a program that
  // never frees it. Only this peer's own views go first, so that they keep nothing alive.
  CloseViews(&peer);
  return 0;
}
