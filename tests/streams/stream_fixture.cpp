/*
 * Runs stream_peer processes for a test and collects their exit codes and printed key=value
 * fields. Start launches a peer that prints into a temporary file of its own; Finish waits for its
 * end, loads that file and marks the peer done, and Field then picks values out of the text.
 * Hand-shake files order the steps between test and peers. TearDown kills and reports peers not
 * marked done, so a test that kills one itself must set the flag.
 */
#include "stream_fixture.h"

#include <cstdlib>
#include <cstring>

#include "handshake.h"

namespace svx::test {

void StreamFixture::SetUp() {
  UsePrivateConfig();
}

void StreamFixture::TearDown() {
  for (Peer& p : peers_) {
    if (!p.done) {
      Kill(&p.process);
      ADD_FAILURE() << "peer " << p.role << " still running at the end";
    }
    RemoveFile(p.out_path);
  }
  for (const std::string& f : files_) RemoveFile(f);
}

Peer* StreamFixture::Start(const std::string& role, const std::vector<std::string>& args) {
  return StartIn(BinaryDir(), role, args);
}

Peer* StreamFixture::StartIn(const std::string& dir, const std::string& role,
                             const std::vector<std::string>& args) {
  // The library's file name as this build has it, found in `dir`.
  const std::string lib = dir + LibraryPath().substr(BinaryDir().size());
  // A deque leaves its elements in place as it grows, so Peer pointers returned earlier stay
  // valid.
  peers_.emplace_back();
  Peer* p = &peers_.back();
  p->role = role;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  p->out_path =
      TempPath(std::string(info->name()) + "-" + std::to_string(++counter_) + "-" + role + ".out");
  // The program's path must begin with BinaryDir(): with "/b" and "/b/stream_peer", a `dir` of
  // "/old" gives "/old/stream_peer".
  std::vector<std::string> argv = {dir + ProgramPath("stream_peer").substr(BinaryDir().size()),
                                   role, "lib=" + lib};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!Spawn(argv, &p->process, p->out_path)) {
    // Keeps TearDown from killing a process that never started; the code stays kTimedOut, so
    // FinishOk fails too.
    p->done = true;
    ADD_FAILURE() << "cannot start stream_peer " << role;
  }
  return p;
}

const std::string& StreamFixture::Finish(Peer* p, int timeout_ms) {
  if (!p->done) {
    p->code = Wait(&p->process, timeout_ms);
    p->done = true;
    p->output = ReadFile(p->out_path);
    EXPECT_NE(p->code, kTimedOut) << "peer " << p->role << " hung: " << p->output;
  }
  return p->output;
}

const std::string& StreamFixture::FinishOk(Peer* p, int timeout_ms) {
  const std::string& out = Finish(p, timeout_ms);
  EXPECT_EQ(p->code, 0) << "peer " << p->role << ": " << out;
  return out;
}

std::string StreamFixture::HandshakeFile(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = TempPath(std::string(info->name()) + "-" + name);
  // A leftover file of the same name would end AwaitFile before the peer is ready.
  RemoveFile(path);
  files_.push_back(path);
  return path;
}

void StreamFixture::Publish(const std::string& path) {
  ASSERT_TRUE(PublishFile(path, "go"));
}

void StreamFixture::AwaitFile(const std::string& path) {
  ASSERT_TRUE(WaitForFile(path, 60000)) << "no " << path;
}

void StreamFixture::Prime(const std::string& stream, int channels) {
  Peer* p = Start("prime", {"stream=" + stream, "channels=" + std::to_string(channels)});
  FinishOk(p);
}

std::string Field(const std::string& output, const std::string& key) {
  std::string needle = key + "=";
  for (size_t at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) {
    // The key must start a word: for "read", the text "thread=4 read=7" gives 7, not 4.
    if (at > 0 && output[at - 1] != ' ' && output[at - 1] != '\n') continue;
    size_t start = at + needle.size();
    size_t end = output.find_first_of(" \r\n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return "";
}

long long FieldNumber(const std::string& output, const std::string& key) {
  std::string v = Field(output, key);
  // A missing field gives a number no counter reaches, so it can't pass for a real 0.
  return v.empty() ? -999999 : std::strtoll(v.c_str(), nullptr, 10);
}

bool SharedView::Open(const std::string& name, size_t size) {
  Close();
  if (!os::SharedMemoryOpen(name.c_str(), size, &shm_)) return false;
  if (os::SharedMemoryMap(&shm_)) return true;
  Close();
  return false;
}

const SVX_SourceEntry* FindEntry(const SVX_SourceTable* table, const std::string& stream) {
  for (const SVX_SourceEntry& e : table->entries) {
    // The size limit stops the comparison at the field's end even if the ID has no closing zero.
    if (strncmp(e.StreamID, stream.c_str(), sizeof(e.StreamID)) == 0) return &e;
  }
  return nullptr;
}

bool StreamViews::Open(const std::string& stream) {
  if (!buffer.Open("SonvexaBuffer_" + stream, sizeof(SVX_StreamBuffer)) ||
      !table.Open("Sonvexa_SourceTable", sizeof(SVX_SourceTable))) {
    return false;
  }
  b = buffer.As<SVX_StreamBuffer>();
  e = FindEntry(table.As<SVX_SourceTable>(), stream);
  return e != nullptr;
}

}  // namespace svx::test
