// Windows: the INI file lives in the user's local application data folder, which needs no
// administrator rights; the file that earlier versions kept in the Windows directory (or the
// VirtualStore copy that 32-bit programs saved instead) carries over once.
#include <windows.h>

#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {

namespace {

std::string Env(const char* name) {
  char buf[MAX_PATH] = "";
  GetEnvironmentVariableA(name, buf, sizeof(buf));
  return buf;
}

std::string WindowsDir() {
  char dir[MAX_PATH] = "";
  GetWindowsDirectoryA(dir, sizeof(dir));
  return dir;
}

std::string OldIniPath() { return WindowsDir() + "\\SONVEXA_DLLS.INI"; }

std::string StoreIniPath() {
  const std::string dir = Env("LOCALAPPDATA") + "\\VirtualStore";
  CreateDirectoryA(dir.c_str(), nullptr);
  CreateDirectoryA((dir + WindowsDir().substr(2)).c_str(), nullptr);
  return dir + WindowsDir().substr(2) + "\\SONVEXA_DLLS.INI";
}

// Writes an INI file whose first source is `id`, last written `age` hours ago.
void WriteOld(const std::string& path, const std::string& id, int age) {
  ASSERT_TRUE(WriteFile(path, "[AudioSource1]\r\nStreamID=" + id + "\r\n"));
  HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t = {{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(age) * 3600ull * 10000000ull;
  FILETIME then = {t.LowPart, t.HighPart};
  SetFileTime(f, nullptr, nullptr, &then);
  CloseHandle(f);
}

std::string FirstId(const std::string& out) {
  std::vector<std::string> entries = Values(out, "entry");
  return entries.empty() ? "<no table>" : Split(entries[0].substr(2), '|').at(0);
}

TEST_F(LifecycleTest, TheOldIniFileCarriesOverOnce) {
  const struct {
    const char* what;
    const char* old_id;    // in the Windows directory, or none
    int old_age;
    const char* store_id;  // in the VirtualStore, or none
    int store_age;
    const char* expected;
  } cases[] = {
      {"the Windows directory's", "FromWindows", 2, nullptr, 0, "FromWindows"},
      {"the VirtualStore's", nullptr, 0, "FromStore", 2, "FromStore"},
      {"the newer: the VirtualStore's", "FromWindows", 5, "FromStore", 1, "FromStore"},
      {"the newer: the Windows directory's", "FromWindows", 1, "FromStore", 5, "FromWindows"},
      {"none", nullptr, 0, nullptr, 0, "Stream1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(IniPath());
    if (c.old_id) WriteOld(OldIniPath(), c.old_id, c.old_age);
    if (c.store_id) WriteOld(StoreIniPath(), c.store_id, c.store_age);
    const std::string old_text = c.old_id ? ReadFile(OldIniPath()) : "";
    EXPECT_EQ(FirstId(RunPeer({"load", "table"})), c.expected);
    EXPECT_NE(ReadFile(IniPath()).find(std::string("StreamID=") + c.expected), std::string::npos)
        << ReadFile(IniPath());
    // The old file stays as it was, and is not read again.
    if (c.old_id) {
      EXPECT_EQ(ReadFile(OldIniPath()), old_text);
      WriteOld(OldIniPath(), "Again", 0);
    }
    EXPECT_EQ(FirstId(RunPeer({"load", "table"})), c.expected);
    RemoveFile(OldIniPath());
    RemoveFile(StoreIniPath());
  }
}

TEST_F(LifecycleTest, ASettingsFolderThatCannotBeMadeIsReported) {
  const std::string folder = Env("LOCALAPPDATA") + "\\Sonvexa";
  RemoveFile(IniPath());
  ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
  ASSERT_TRUE(WriteFile(folder, "in the way"));
  const std::string out = RunPeer({"load", "events"});
  bool reported = false;
  for (const std::string& e : Values(out, "event")) {
    reported |= e.rfind("Sources will not be saved: cannot create the folder '" + folder + "'", 0) == 0;
  }
  EXPECT_TRUE(reported) << out;
  EXPECT_EQ(ReadFile(folder), "in the way");
  RemoveFile(folder);
}

}  // namespace
}  // namespace svx::test
