// event_peer ARMED GO DONE STOP ID COUNT: a process with the stream core of its own that attaches
// to the machine-wide table, publishes ARMED, spins until GO exists, appends COUNT events
// "ID-1".."ID-COUNT" as fast as it can, publishes DONE and stays attached until STOP exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event_history.h"
#include "os.h"
#include "source_table.h"

namespace {

bool Exists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

bool Publish(const char* path) {
  FILE* f = fopen(path, "wb");
  return f && fclose(f) == 0;
}

// Spins (sleeping only when asked) until the file exists; false after a minute.
bool Await(const char* path, bool spin) {
  auto start = std::chrono::steady_clock::now();
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
    if (!spin) svx::os::SleepMs(5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  if (!svx::LibraryAttach()) return 3;
  int code = 0;
  if (!Publish(argv[1]) || !Await(argv[2], true)) code = 4;
  const int count = atoi(argv[6]);
  for (int n = 1; code == 0 && n <= count; ++n) {
    svx::AppendEvent((std::string(argv[5]) + "-" + std::to_string(n)).c_str());
  }
  if (code == 0 && (!Publish(argv[3]) || !Await(argv[4], false))) code = 4;
  svx::LibraryDetach();
  return code;
}
