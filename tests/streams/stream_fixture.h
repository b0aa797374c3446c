// What the multi-process stream tests share: peer processes (stream_peer) that load the real
// library, file hand-shakes with them, and views of the shared objects they hold.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "os.h"
#include "support/process.h"

namespace svx::test {

struct Peer {
  std::string role;
  Process process;
  std::string out_path;
  std::string output;
  int code = kTimedOut;
  bool done = false;
};

class StreamFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts stream_peer ROLE with key=value arguments; lib= is added.
  Peer* Start(const std::string& role, const std::vector<std::string>& args);
  // The same with the stream_peer and the library of the build in folder `dir`.
  Peer* StartIn(const std::string& dir, const std::string& role,
                const std::vector<std::string>& args);
  // Waits for the peer to end and returns what it printed; a peer that runs past the time-out
  // is killed and fails the test.
  const std::string& Finish(Peer* peer, int timeout_ms = 60000);
  // Finish, expecting exit code 0.
  const std::string& FinishOk(Peer* peer, int timeout_ms = 60000);

  // A hand-shake file of this test (removed afterwards).
  std::string HandshakeFile(const std::string& name);
  void Publish(const std::string& path);
  void AwaitFile(const std::string& path);

  // Leaves the stream's source entry with `channels`, so that the buffer the next opener creates
  // has that many (the entry is kept across runs in the INI file).
  void Prime(const std::string& stream, int channels);

 private:
  std::deque<Peer> peers_;
  std::vector<std::string> files_;
  int counter_ = 0;
};

// The value after "key=" in a peer's output ("" when absent), and that value as a number.
std::string Field(const std::string& output, const std::string& key);
long long FieldNumber(const std::string& output, const std::string& key);

// A view of a shared object that some peer has open (opening one nobody has fails).
class SharedView {
 public:
  SharedView() = default;
  SharedView(const SharedView&) = delete;
  SharedView& operator=(const SharedView&) = delete;
  ~SharedView() { Close(); }
  bool Open(const std::string& name, size_t size);
  void Close() { os::SharedMemoryClose(&shm_); }
  template <typename T>
  T* As() const {
    return static_cast<T*>(shm_.view);
  }

 private:
  os::SharedMemory shm_;
};

// The source entry whose StreamID is `stream`, or null.
const SVX_SourceEntry* FindEntry(const SVX_SourceTable* table, const std::string& stream);

// What a test looks at of one stream that peers have open: its buffer and its source entry.
struct StreamViews {
  SharedView buffer, table;
  const SVX_StreamBuffer* b = nullptr;
  const SVX_SourceEntry* e = nullptr;
  // False when the buffer or the table is not open anywhere or the table has no such entry.
  bool Open(const std::string& stream);
  void Close() {
    buffer.Close();
    table.Close();
  }
};

}  // namespace svx::test
