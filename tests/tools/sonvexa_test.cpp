// The `sonvexa` command run as a user runs it, against streams that real writer and reader
// processes (stream_peer) hold open through the real library: what `list` and `events` show,
// that looking changes nothing, and how bad command lines and files are refused.
#include "sonvexa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "streams/stream_fixture.h"

namespace svx::test {
namespace {

struct Result {
  int code;
  std::string out;
};

// Under Wine the library's INI file is the prefix's, shared with the tests that follow: the
// entries these tests scribble on (channel counts no ring can take) must not stay in it. Native
// runs have a private one (UsePrivateConfig).
class IniKept : public ::testing::Environment {
 public:
  void SetUp() override {
    path_ = IniPath();
    before_ = ReadFile(path_);
  }
  void TearDown() override {
#ifdef _WIN32
    SleepMs(2500);  // Wine writes a cached INI file back about two seconds late
    if (before_.empty()) {
      RemoveFile(path_);
    } else {
      WriteFile(path_, before_);
    }
#endif
  }

 private:
  std::string path_, before_;
};
const ::testing::Environment* const kIniKept =
    ::testing::AddGlobalTestEnvironment(new IniKept);

Result Sonvexa(const std::vector<std::string>& args, int timeout_ms = 60000) {
  std::vector<std::string> argv = {ProgramPath("sonvexa")};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r;
  r.code = Run(argv, &r.out, timeout_ms);
  // Text-mode output on Windows ends its lines with CR LF.
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  return r;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A byte copy of a shared object that a peer has open.
std::string Snapshot(const std::string& name, size_t size) {
  SharedView v;
  if (!v.Open(name, size)) return "";
  return std::string(v.As<const char>(), size);
}

class SonvexaTest : public StreamFixture {
 protected:
  // Two streams: "ToolsBusy" with a writer left open after 4096 points and two readers ("Rec1",
  // "Rec2", one process) that read nothing; "ToolsIdle" whose writer wrote 1024 points and
  // closed. All stay until the test ends.
  void SetUpStreams() {
    std::string* stop = &stop_;
    *stop = HandshakeFile("stop");
    std::string held = HandshakeFile("held"), busy = HandshakeFile("busy"),
                idle = HandshakeFile("idle");
    peers_.push_back(Start(
        "hold", {"stream=ToolsBusy", "name=Rec", "count=2", "ready=" + held, "stop=" + *stop}));
    AwaitFile(held);
    peers_.push_back(Start("writer", {"stream=ToolsBusy", "channels=2", "points=4096", "block=4096",
                                      "close=0", "done=" + busy, "stop=" + *stop}));
    AwaitFile(busy);
    peers_.push_back(Start("writer", {"stream=ToolsIdle", "channels=2", "points=1024", "block=1024",
                                      "done=" + idle, "stop=" + *stop}));
    AwaitFile(idle);
  }
  void TearDown() override {
    if (!stop_.empty()) {
      Publish(stop_);
      for (Peer* p : peers_) FinishOk(p);
    }
    StreamFixture::TearDown();
  }
  std::vector<Peer*> peers_;
  std::string stop_;
};

TEST_F(SonvexaTest, ListShowsTheStreamsReadersAndStatesAndChangesNothing) {
  SetUpStreams();
  const std::string table_before = Snapshot("Sonvexa_SourceTable", sizeof(SVX_SourceTable));
  const std::string busy_before = Snapshot("SonvexaBuffer_ToolsBusy", sizeof(SVX_StreamBuffer));
  ASSERT_FALSE(table_before.empty());
  ASSERT_FALSE(busy_before.empty());
  auto table = std::make_unique<SVX_SourceTable>();
  memcpy(table.get(), table_before.data(), sizeof(SVX_SourceTable));
  const SVX_SourceEntry* busy = FindEntry(table.get(), "ToolsBusy");
  const SVX_SourceEntry* idle = FindEntry(table.get(), "ToolsIdle");
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(idle, nullptr);
  const int busy_entry = static_cast<int>(busy - table->entries);
  const int idle_entry = static_cast<int>(idle - table->entries);
  SVX_StreamBuffer header;
  memcpy(&header, busy_before.data(), offsetof(SVX_StreamBuffer, ring));
  const std::string holder = std::to_string(header.slots[0].iOwnerInstance);
  const std::string writer = std::to_string(header.iWriterInstance);

  Result json = Sonvexa({"list", "--json"});
  ASSERT_EQ(json.code, 0) << json.out;
  EXPECT_TRUE(Contains(json.out, "{\"entry\":" + std::to_string(busy_entry) +
                                     ",\"stream_id\":\"ToolsBusy\",\"description\":"
                                     "\"stream test writer\",\"sample_rate\":48000,"
                                     "\"channels\":2,\"writer_open\":true,\"writer_instance\":" +
                                     writer))
      << json.out;
  EXPECT_TRUE(
      Contains(json.out, "\"readers\":[{\"slot\":0,\"name\":\"Rec1\",\"instance\":" + holder +
                             ",\"behind\":4096,\"ended\":false},{\"slot\":1,\"name\":\"Rec2\","
                             "\"instance\":" +
                             holder + ",\"behind\":4096,\"ended\":false}]}"))
      << json.out;
  EXPECT_TRUE(Contains(json.out,
                       "{\"entry\":" + std::to_string(idle_entry) + ",\"stream_id\":\"ToolsIdle\""))
      << json.out;
  EXPECT_TRUE(Contains(json.out, "\"writer_open\":false"));
  EXPECT_EQ(json.out.substr(0, 26), "{\"table\":true,\"streams\":[\n");

  Result text = Sonvexa({"list"});
  ASSERT_EQ(text.code, 0) << text.out;
  EXPECT_TRUE(Contains(text.out, "Stream \"ToolsBusy\" (entry " + std::to_string(busy_entry) +
                                     "): 48000 Hz, 2 channels, \"stream test writer\"\n"
                                     "  writer open (instance " +
                                     writer + ")"))
      << text.out;
  EXPECT_TRUE(Contains(text.out, "  reader slot 0 \"Rec1\" (instance " + holder +
                                     "), 4096 points behind the writer\n"
                                     "  reader slot 1 \"Rec2\" (instance " +
                                     holder + "), 4096 points behind the writer\n"))
      << text.out;
  EXPECT_TRUE(Contains(text.out, "Stream \"ToolsIdle\" (entry " + std::to_string(idle_entry) +
                                     "): 48000 Hz, 2 channels, \"stream test writer\"\n"
                                     "  writer closed\n  no readers\n"))
      << text.out;

  // Looking took no slot, attached to nothing and counted no change.
  EXPECT_EQ(Snapshot("Sonvexa_SourceTable", sizeof(SVX_SourceTable)), table_before);
  EXPECT_EQ(Snapshot("SonvexaBuffer_ToolsBusy", sizeof(SVX_StreamBuffer)), busy_before);
}

// Processes killed with their reader or writer open: `list` shows them as ended at once, and
// once every user of a buffer has been killed, the buffer they left (on Linux it outlives them)
// is removed and named.
TEST_F(SonvexaTest, ListShowsKilledReadersAndWritersAsEndedAndRemovesWhatTheyLeft) {
  const std::string stop = HandshakeFile("stop"), held = HandshakeFile("held"),
                    busy = HandshakeFile("busy");
  Peer* writer = Start("writer", {"stream=ToolsKilled", "channels=2", "points=1024", "block=1024",
                                  "close=0", "done=" + busy, "stop=" + stop});
  AwaitFile(busy);
  Peer* reader = Start("hold", {"stream=ToolsKilled", "name=Gone", "count=1", "ready=" + held,
                                "stop=" + stop});
  AwaitFile(held);
  Result alive = Sonvexa({"list"});
  EXPECT_TRUE(Contains(alive.out, "\"Gone\" (instance ")) << alive.out;
  EXPECT_FALSE(Contains(alive.out, "ended")) << alive.out;

  for (Peer* p : {reader, writer}) {
    Kill(&p->process);
    p->done = true;
    Result r = Sonvexa({"list", "--json"});
    if (p == reader) {
      EXPECT_TRUE(Contains(r.out, "\"name\":\"Gone\",")) << r.out;
      EXPECT_TRUE(Contains(r.out, ",\"ended\":true}")) << "a killed reader not shown ended:\n"
                                                      << r.out;
      EXPECT_TRUE(Contains(r.out, "\"writer_open\":true,")) << r.out;
      EXPECT_TRUE(Contains(r.out, "\"writer_ended\":false")) << r.out;
      Result text = Sonvexa({"list"});
      EXPECT_TRUE(Contains(text.out, "), ended without closing\n")) << text.out;
    }
  }
  // Nobody has the buffer open now. Where it outlived its users, list removes it and says so.
  // (Only the name is looked at: an open would count as a user.)
  const std::string left = "SonvexaBuffer_ToolsKilled", file = "/dev/shm/" + left;
  const bool was_left = std::filesystem::exists(file);
  Result r = Sonvexa({"list"});
  EXPECT_EQ(Contains(r.out, "removed '" + left + "': every process that had it open has ended\n"),
            was_left)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(file)) << "still there:\n" << r.out;
  Publish(stop);
}

TEST_F(SonvexaTest, EventsShowTheHistoryOldestFirstInUtc) {
  SetUpStreams();
  Result r = Sonvexa({"events"});
  ASSERT_EQ(r.code, 0) << r.out;
  size_t busy = r.out.find(" UTC  Created 'SonvexaBuffer_ToolsBusy'\n");
  size_t reopened = r.out.find(" UTC  Re-opened 'SonvexaBuffer_ToolsBusy'\n");
  size_t idle = r.out.find(" UTC  Created 'SonvexaBuffer_ToolsIdle'\n");
  ASSERT_NE(busy, std::string::npos) << r.out;
  ASSERT_NE(reopened, std::string::npos) << r.out;
  ASSERT_NE(idle, std::string::npos) << r.out;
  EXPECT_LT(busy, reopened);
  EXPECT_LT(reopened, idle);
  // Each line starts with the date and time: "YYYY-MM-DD hh:mm:ss.mmm".
  const std::string line = r.out.substr(r.out.rfind('\n', idle) + 1, 23);
  EXPECT_EQ(line.size(), 23u);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[19], '.');
  // Writers and readers opening and closing, in their order.
  size_t reader = r.out.find(" UTC  Reader 'Rec1' opened 'ToolsBusy'\n");
  size_t writer = r.out.find(" UTC  Writer opened 'ToolsBusy'\n");
  size_t idle_open = r.out.find(" UTC  Writer opened 'ToolsIdle'\n");
  size_t idle_closed = r.out.find(" UTC  Writer closed 'ToolsIdle'\n");
  EXPECT_LT(reader, writer) << r.out;
  EXPECT_LT(writer, idle_open) << r.out;
  EXPECT_LT(idle_open, idle_closed) << r.out;
  EXPECT_NE(idle_closed, std::string::npos) << r.out;
  EXPECT_FALSE(Contains(r.out, "Writer closed 'ToolsBusy'")) << r.out;
  Result json = Sonvexa({"events", "--json"});
  ASSERT_EQ(json.code, 0);
  EXPECT_TRUE(Contains(json.out, "\",\"text\":\"Created 'SonvexaBuffer_ToolsIdle'\"}")) << json.out;
}

// events --follow prints what happens after it started, as it happens: a reader and a writer of
// processes that were killed, and how the library takes their place.
TEST_F(SonvexaTest, EventsFollowShowsPeersComingGoingAndDeadOnesTakenOver) {
  SetUpStreams();
  const std::string out = TempPath("events-follow.out");
  Process follow;
  ASSERT_TRUE(Spawn({ProgramPath("sonvexa"), "events", "--follow"}, &follow, out));
  SleepMs(500);
  // A recorder that follows every writer keeps the stream's buffer in use throughout.
  Process rec;
  ASSERT_TRUE(Spawn({ProgramPath("sonvexa"), "record", "ToolsFollow", TempPath("follow.wav"),
                     "--follow", "--no-chunks"},
                    &rec, TempPath("follow-record.out")));
  bool reading = false;
  for (int i = 0; i < 300 && !reading; ++i) {
    reading = Contains(Sonvexa({"list"}).out, "sonvexa record");
    if (!reading) SleepMs(100);
  }
  ASSERT_TRUE(reading);
  const std::string held = HandshakeFile("gone-held");
  Peer* gone = Start("hold", {"stream=ToolsFollow", "name=Gone", "count=1", "ready=" + held});
  AwaitFile(held);
  Kill(&gone->process);
  gone->done = true;
  // More than the ring holds: the writer finds the dead reader in its way and closes it; then
  // it is killed with the stream open, and the next writer takes its place.
  const std::string written = HandshakeFile("first-written");
  Peer* first = Start("writer", {"stream=ToolsFollow", "channels=2", "points=200000",
                                 "block=4096", "close=0", "done=" + written,
                                 "stop=" + HandshakeFile("never")});
  AwaitFile(written);
  Kill(&first->process);
  first->done = true;
  FinishOk(Start("writer", {"stream=ToolsFollow", "channels=2", "points=1024", "block=1024"}));
  const char* const wanted[] = {
      "Reader 'sonvexa record' opened 'ToolsFollow'",
      "Reader 'Gone' opened 'ToolsFollow'",
      "Reader 'Gone' of a process that ended: connection closed",
      // Taken over by the next writer, or closed first by a reader that looked.
      "Writer of a process that ended: ",
      "Writer closed 'ToolsFollow'",
  };
  std::string shown;
  for (int i = 0; i < 300; ++i) {
    shown = ReadFile(out);
    bool all = true;
    for (const char* w : wanted) all = all && Contains(shown, w);
    if (all) break;
    SleepMs(100);
  }
  Kill(&follow);
  Kill(&rec);
  size_t at = 0;
  for (const char* w : wanted) {
    size_t found = shown.find(w, at);
    EXPECT_NE(found, std::string::npos) << w << " (in order) in:\n" << shown;
    if (found != std::string::npos) at = found;
  }
  // Only what came after the start: the history before it is printed once.
  EXPECT_EQ(shown.find("Created 'SonvexaBuffer_ToolsBusy'"), shown.rfind("Created 'SonvexaBuffer_ToolsBusy'"));
}

// Whatever other processes leave in the shared memory, looking at it never crashes and never
// shows more than the arrays hold: texts without an end, control characters, counts, indexes
// and channel counts out of range (a vandal process scribbles the numbers meanwhile).
TEST_F(SonvexaTest, ListAndEventsSurviveWhatOthersScribble) {
  SetUpStreams();
  {
    SharedView view;
    ASSERT_TRUE(view.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
    auto* t = view.As<SVX_SourceTable>();
    auto* idle = const_cast<SVX_SourceEntry*>(FindEntry(t, "ToolsIdle"));
    ASSERT_NE(idle, nullptr);
    memset(idle->Description, 'D', sizeof(idle->Description));
    idle->Description[0] = '\x01';
    idle->pad2[0] = 'P';  // what follows the array is not part of the text
    memset(t->events[5].szText, 'E', sizeof(t->events[5].szText));
    t->events[5].szText[1] = '\n';
    t->events[5].time.wYear = 2026;  // complete: shown
    t->iEventCount = 64;
    t->iEventHead = 70;
  }
  Result list = Sonvexa({"list"});
  EXPECT_TRUE(Contains(list.out, "\"?" + std::string(79, 'D') + "\"\n")) << list.out;
  Result json = Sonvexa({"list", "--json"});
  EXPECT_TRUE(Contains(json.out, "\"\\u0001" + std::string(79, 'D') + "\",")) << json.out;
  Result events = Sonvexa({"events"});
  // All 64 records taken (the head out of range counts as 0), but only the complete ones shown
  // (the handful of the streams' set-up and the scribbled one; the never-written ones have no
  // time), the scribbled text cut at its 256 characters, its line end shown as '?'.
  EXPECT_LT(std::count(events.out.begin(), events.out.end(), '\n'), 16) << events.out;
  EXPECT_FALSE(Contains(events.out, "0000-00-00")) << events.out;
  EXPECT_TRUE(Contains(events.out, " UTC  E?" + std::string(254, 'E') + "\n")) << events.out;

  Peer* vandal = Start("vandal", {"stream=ToolsBusy", "duration=1500", "seed=7"});
  for (int i = 0; i < 4; ++i) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"list", "--json"}, {"events"}, {"events", "--json"}}) {
      Result r = Sonvexa(args);
      ASSERT_EQ(r.code, 0) << args[0] << ": " << r.out;
    }
  }
  FinishOk(vandal);
  Result m = Sonvexa({"monitor", "ToolsBusy", "--seconds", "0.5", "--interval", "100"});
  EXPECT_EQ(m.code, 0) << m.out;
}

// An entry taken over keeps the channel count of the stream it held before, and that count
// may be one the ring cannot take: the reads of a recording that waits for its writer say
// "cannot read yet" until the writer's open sets the stream's own count, and the recording
// goes on waiting instead of ending.
TEST_F(SonvexaTest, RecordWaitsThroughAnEntryItsRingCannotTakeYet) {
  SetUpStreams();
  {
    SharedView view;
    ASSERT_TRUE(view.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
    auto* idle = const_cast<SVX_SourceEntry*>(
        FindEntry(view.As<SVX_SourceTable>(), "ToolsIdle"));
    ASSERT_NE(idle, nullptr);
    idle->nChannelsPerSamplePoint = 0x40000000;
  }
  const std::string wav = TempPath("idle.wav");
  Process rec;
  const std::string rec_out = TempPath("record.out");
  ASSERT_TRUE(Spawn({ProgramPath("sonvexa"), "record", "ToolsIdle", wav, "--wait", "--seconds",
                     "0.1"},
                    &rec, rec_out));
  bool reading = false;
  for (int i = 0; i < 300 && !reading; ++i) {
    reading = Contains(Sonvexa({"list"}).out, "sonvexa record");
    if (!reading) SleepMs(100);
  }
  EXPECT_TRUE(reading) << ReadFile(rec_out);
  SleepMs(300);  // several reads that cannot be done yet
  Peer* writer = Start("writer", {"stream=ToolsIdle", "channels=2", "points=9600", "block=960"});
  FinishOk(writer);
  EXPECT_EQ(Wait(&rec, 60000), 0) << ReadFile(rec_out);
  EXPECT_TRUE(Contains(ReadFile(rec_out), "Recorded 4800 points")) << ReadFile(rec_out);
}

// A recording that follows its stream goes on when its writer closes, says so, and says so again
// when a writer is back, as soon as it opens the stream.
TEST_F(SonvexaTest, RecordTellsWhenItsWriterGoesAndComesBack) {
  SetUpStreams();
  const std::string wav = TempPath("gone.wav");
  Process rec;
  const std::string rec_out = TempPath("record-gone.out");
  ASSERT_TRUE(Spawn({ProgramPath("sonvexa"), "record", "ToolsIdle", wav, "--seconds", "0.2",
                     "--follow"}, &rec, rec_out));
  bool reading = false;
  for (int i = 0; i < 300 && !reading; ++i) {
    reading = Contains(Sonvexa({"list"}).out, "sonvexa record");
    if (!reading) SleepMs(100);
  }
  ASSERT_TRUE(reading) << ReadFile(rec_out);
  FinishOk(Start("writer", {"stream=ToolsIdle", "channels=2", "points=4800", "block=960"}));
  bool told = false;
  for (int i = 0; i < 300 && !told; ++i) {
    told = Contains(ReadFile(rec_out), "The writer has gone; waiting for it");
    if (!told) SleepMs(100);
  }
  EXPECT_TRUE(told) << ReadFile(rec_out);
  // The writer is back as soon as it opens, before its first point.
  const std::string go = HandshakeFile("go");
  Peer* again = Start("writer", {"stream=ToolsIdle", "channels=2", "points=9600", "block=960",
                                 "wait=" + go});
  bool back = false;
  for (int i = 0; i < 300 && !back; ++i) {
    back = Contains(ReadFile(rec_out), "The writer is back.");
    if (!back) SleepMs(100);
  }
  EXPECT_TRUE(back) << ReadFile(rec_out);
  Publish(go);
  FinishOk(again);
  EXPECT_EQ(Wait(&rec, 60000), 0) << ReadFile(rec_out);
  const std::string said = ReadFile(rec_out);
  EXPECT_EQ(said.find("The writer is back."), said.rfind("The writer is back.")) << said;  // once
  EXPECT_TRUE(Contains(ReadFile(rec_out), "Recorded 9600 points")) << ReadFile(rec_out);
}

// With no process using the library there is nothing to show, and looking creates nothing: the
// next process to attach still finds no table.
// One rule for stream IDs in every sub-command, the library's: a writer of a long ID is found by
// record and monitor under the same ID, list shows the part kept (cut at a character boundary)
// as UTF-8 JSON, and an ID with a control character is refused with a message.
TEST_F(SonvexaTest, EverySubCommandTakesStreamIdsByTheLibrarysRule) {
  // Windows programs get their command line in the system's code page: UTF-8 only natively.
  const bool utf8 = ExeSuffix().empty();
  const std::string head = utf8 ? "VLF-\xc3\xbc" : "VLF-u-";  // 6 bytes either way
  const std::string id = head + std::string(33, 'x') + (utf8 ? "\xc3\xbc" : "yy") + "-tail";
  const std::string kept = head + std::string(33, 'x') + (utf8 ? "" : "y");
  Process tone;
  const std::string tone_out = TempPath("tone-long-id.out");
  ASSERT_TRUE(Spawn({ProgramPath("sonvexa"), "tone", id, "--seconds", "3"}, &tone, tone_out));
  Result list;
  for (int tries = 0; tries < 200; ++tries) {
    list = Sonvexa({"list", "--json"});
    if (Contains(list.out, kept)) break;
    SleepMs(50);
  }
  EXPECT_TRUE(Contains(list.out, "\"stream_id\":\"" + kept + "\",")) << list.out;
  Result monitor = Sonvexa({"monitor", id, "--seconds", "0.3", "--interval", "100"});
  EXPECT_EQ(monitor.code, 0) << monitor.out;
  const std::string wav = TempPath("long-id.wav");
  Result record = Sonvexa({"record", id, wav, "--seconds", "0.2"});
  EXPECT_EQ(record.code, 0) << record.out;
  EXPECT_GT(ReadFile(wav).size(), 44u);
  RemoveFile(wav);
  EXPECT_EQ(Wait(&tone, 60000), 0);
  const std::string said = ReadFile(tone_out);
  EXPECT_TRUE(Contains(said, "cut to its first " + std::to_string(kept.size()) + " bytes")) << said;
  RemoveFile(tone_out);

  for (const std::string& bad : {std::string("Bad\nID"), std::string("Bad\x1b[2JID")}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tone", bad, "--seconds", "1"},
          {"monitor", bad, "--seconds", "0.1"},
          {"record", bad, "x.wav", "--seconds", "0.1"},
          {"play", "x.wav", bad}}) {
      Result r = Sonvexa(args);
      EXPECT_EQ(r.code, 2) << args[0] << ": " << r.out;
      EXPECT_TRUE(Contains(r.out, "control character")) << args[0] << ": " << r.out;
    }
  }
}

TEST_F(SonvexaTest, WithoutTheLibraryInUseListAndEventsCreateNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"list", "--json"}, {"events"}}) {
    Result r = Sonvexa(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, "no process has the Sonvexa library loaded") ||
                Contains(r.out, "{\"table\":false,\"streams\":[]}"))
        << r.out;
    SharedView v;
    EXPECT_FALSE(v.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable)));
  }
}

class SonvexaInputTest : public StreamFixture {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string p = HandshakeFile(name);
    EXPECT_TRUE(WriteFile(p, bytes));
    return p;
  }
};

// A 16-bit PCM WAV file of `channels` channels and `points` silent sample points.
std::string Pcm16Wav(int channels, int points, uint32_t rate = 48000) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  const uint32_t data = static_cast<uint32_t>(channels * points * 2);
  return "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(channels) + u32(rate) +
         u32(rate * channels * 2) + u16(channels * 2) + u16(16) + "data" + u32(data) +
         std::string(data, '\0');
}

TEST_F(SonvexaInputTest, BadCommandLinesAndFilesGiveAMessageAndAnExitCode) {
  const std::string missing = TempPath("no-such-file.wav");
  const std::string garbage = Put("garbage.wav", "this is no WAV file at all, only text\n");
  const std::string five = Put("five.wav", Pcm16Wav(5, 4800));
  std::string truncated = Pcm16Wav(1, 48000);
  truncated.resize(truncated.size() - 50000);
  const std::string cut = Put("cut.wav", truncated);
  const std::string no_rate = Put("no-rate.wav", Pcm16Wav(2, 480, 0));
  const std::string no_dir = TempPath("no-such-folder/out.wav");
  // The separator of the system's names for shared memory is what the library refuses.
#ifdef _WIN32
  const char* const kRefusedId = "ToolsBad\\1";
#else
  const char* const kRefusedId = "ToolsBad/1";
#endif
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"frobnicate"}, 2, "unknown sub-command \"frobnicate\""},
      {{"list", "--bogus"}, 2, "--bogus"},
      {{"record"}, 2, "ID is required"},
      {{"tone", "X", "--freq", "loud"}, 2, "--freq: \"loud\" is not a number of 0 or more"},
      {{"tone", "X", "--freq", "-1"}, 2, "is not a number of 0 or more"},
      {{"tone", "X", "--amplitude", "2"}, 2, "--amplitude: \"2\" is not a number from 0 to 1"},
      {{"monitor", "X", "--interval", "5"}, 2, "\"5\" is not a whole number from 20 to 10000"},
      {{"record", "X", "x.wav", "--format", "u8"}, 2, "--format"},
      {{"record", "X", "x.wav", "--channels", "0,1", "--wait", "--seconds", "1"}, 2,
       "\"0\" is no channel of 1..4"},
      {{"tone", kRefusedId, "--seconds", "1"}, 1,
       "stream ID \"" + std::string(kRefusedId) + "\" has the character '" + kRefusedId[8] +
           "', which the library refuses"},
      {{"tone", "ToolsBad", "--lib", garbage}, 1, "it is not a library"},
      {{"play", "-", "ToolsBad"}, 2, "play - reads raw samples: --format"},
      {{"play", five, "ToolsBad", "--rate", "44100"}, 1,
       "has 48000 Hz, not the 44100 Hz of --rate (sonvexa does not resample)"},
      {{"monitor", "ToolsNobody"}, 1, "no stream \"ToolsNobody\" is open"},
      {{"record", "ToolsNobody", no_dir}, 1, "no stream \"ToolsNobody\" is open"},
      {{"record", "ToolsNobody", no_dir, "--wait"}, 1, "cannot create"},
      {{"play", missing, "ToolsBad"}, 1, "cannot open"},
      {{"play", garbage, "ToolsBad"}, 1, "is not a WAV file this tool reads: no RIFF/WAVE header"},
      {{"play", five, "ToolsBad"}, 1, "format not supported (-10)"},
      {{"play", cut, "ToolsBad"}, 1, "the file ends inside its data"},
      {{"play", no_rate, "ToolsBad"}, 1, "a sample rate of 0 Hz cannot be paced"},
      {{"tone", "ToolsBad", "--channels", "0"}, 2, "\"0\" is not a whole number from 1 to 4"},
      {{"tone", "ToolsBad", "--lib", missing}, 1, "cannot load the library"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    Result r = Sonvexa(c.args);
    EXPECT_EQ(r.code, c.code) << "sonvexa" << shown << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, c.says)) << "sonvexa" << shown << ": " << r.out;
  }
  EXPECT_EQ(ReadFile(no_dir), "");
}

TEST_F(SonvexaInputTest, EverySubCommandHasHelp) {
  for (const char* sub : {"list", "events", "monitor", "record", "play", "tone"}) {
    Result r = Sonvexa({sub, "--help"});
    EXPECT_EQ(r.code, 0) << sub;
    EXPECT_TRUE(Contains(r.out, "Usage:")) << sub << ": " << r.out;
  }
  Result r = Sonvexa({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Contains(r.out, "record")) << r.out;
  EXPECT_TRUE(Contains(r.out, "at most 262144 / channels - 1")) << r.out;  // the size limit
}

}  // namespace
}  // namespace svx::test
