// POSIX: the INI file is written for its user only, in a configuration folder that is created
// when missing, or the event history says why it cannot be.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"

namespace svx::test {

namespace {

int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Points the library's configuration folder (for this test's peers) somewhere else.
class ConfigHome {
 public:
  explicit ConfigHome(const std::string& dir)
      : before_(getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "") {
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigHome() {
    RemoveFile(IniPath());
    setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
  }

 private:
  std::string before_;
};

TEST_F(LifecycleTest, IniFileIsSavedForItsUserOnlyAndMissingFoldersAreMade) {
  const std::string base = TempPath("config-home");
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  const struct {
    const char* what;
    std::string home;   // XDG_CONFIG_HOME
    int earlier_mode;   // of a file there before, or 0 for none
  } cases[] = {
      {"a file of an earlier version, readable by all", base, 0644},
      {"no file", base, 0},
      {"two folders missing", base + "/one/two", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigHome home(c.home);
    if (c.earlier_mode) {
      ASSERT_TRUE(WriteFile(IniPath(), "[AudioSource2]\r\nStreamID=Earlier\r\n"));
      ASSERT_EQ(chmod(IniPath().c_str(), c.earlier_mode), 0);
    }
    const std::string out = RunPeer({"load", "table"});
    EXPECT_EQ(Values(out, "entry").at(1).substr(0, 9), c.earlier_mode ? "1 Earlier" : "1 Stream2");
    EXPECT_EQ(Mode(IniPath()), 0600);
    EXPECT_NE(ReadFile(IniPath()).find("[AudioSource8]"), std::string::npos);
  }
  EXPECT_EQ(Mode(base + "/one"), 0700);
  EXPECT_EQ(Mode(base + "/one/two"), 0700);
}

TEST_F(LifecycleTest, AConfigurationFolderThatCannotBeMadeIsReported) {
  const std::string blocker = TempPath("not-a-folder");
  ASSERT_TRUE(WriteFile(blocker, "in the way"));
  ConfigHome home(blocker + "/sonvexa");
  const std::string out = RunPeer({"load", "events"});
  const std::string expected = "Sources will not be saved: cannot create the folder '" + blocker +
                               "/sonvexa': Not a directory (errno 20)";
  const std::vector<std::string> events = Values(out, "event");
  EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << out;
  EXPECT_EQ(ReadFile(blocker), "in the way");
}

}  // namespace
}  // namespace svx::test
