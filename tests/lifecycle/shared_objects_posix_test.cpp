// The library's shared objects on Linux: a /dev/shm too small for them, objects that belong to
// another user or carry another mode, and objects that killed processes left behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "peer_output.h"
#include "shared_object.h"
#include "sonvexa.h"

namespace svx::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs lifecycle_peer with `commands` in a mount namespace of its own whose /dev/shm holds at
// most `size`, then lists what is left there. False where the system gives no such namespace.
bool RunInSmallShm(const std::string& size, const std::vector<std::string>& commands,
                   std::string* out, int* code) {
  const char* inner =
      "mount -t tmpfs -o size=$0,mode=1777 tmpfs /dev/shm || exit 99; \"$@\"; s=$?; "
      "echo \"left [$(ls /dev/shm)]\"; exit $s";
  std::vector<std::string> argv;
  if (getuid() == 0 && Run({"/usr/bin/unshare", "-m", "true"}, out) == 0) {
    argv = {"/usr/bin/unshare", "-m", "--propagation", "private"};
  } else if (Run({"/usr/bin/unshare", "-rm", "true"}, out) == 0) {
    argv = {"/usr/bin/unshare", "-rm", "--propagation", "private"};
  } else {
    return false;
  }
  argv.insert(argv.end(), {"/bin/sh", "-c", inner, size, ProgramPath("lifecycle_peer"),
                           LibraryPath()});
  argv.insert(argv.end(), commands.begin(), commands.end());
  *code = Run(argv, out);
  return *code != 99;
}

struct FullCase {
  const char* size;
  bool table_fits;    // then the peer also prints the event history
  const char* cause;  // the line that names the cause
};

class FullShmTest : public LifecycleTest, public ::testing::WithParamInterface<FullCase> {};

// Too little room for a stream buffer: the open fails and says why in the event history; too
// little for the table: the library does not attach and says why. Neither ends the program with
// SIGBUS, and nothing half-made stays behind.
TEST_P(FullShmTest, NoRoomIsAResultNotASignal) {
  const FullCase& c = GetParam();
  std::vector<std::string> commands = {"load", "out", "Full", "48000", "2", "W", "in", "Full", "r"};
  if (c.table_fits) commands.push_back("events");
  std::string out;
  int code = 0;
  if (!RunInSmallShm(c.size, commands, &out, &code)) {
    GTEST_SKIP() << "no private mount namespace here: " << out;
  }
  EXPECT_EQ(code, 0) << "the peer was ended (status 128 + signal number):\n" << out;
  EXPECT_EQ(Value(out, "out"), "-17") << out;
  EXPECT_EQ(Value(out, "in"), "-17") << out;
  EXPECT_TRUE(Contains(out, c.cause)) << out;
  EXPECT_TRUE(Contains(out, "left []")) << "half-made objects stay:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FullShmTest,
    ::testing::Values(FullCase{"600k", true,
                               "event Couldn't create 'SonvexaBuffer_Full': no room for 1117360 "
                               "bytes of shared memory (error 28: No space left on device)"},
                      FullCase{"16k", false,
                               "in_Sonvexa: cannot use the shared table 'Sonvexa_SourceTable': no "
                               "room for 28664 bytes of shared memory (error 28: No space left on "
                               "device)"}));

// An object made in advance under the library's name, by another user or with another mode.
struct Planted {
  std::string name;
  int fd = -1;
  bool Make(const std::string& object, mode_t mode, uid_t owner, size_t size) {
    name = object;
    fd = shm_open(("/" + object).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0) return false;
    fchmod(fd, mode);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
    if (owner != geteuid() && fchown(fd, owner, owner) != 0) return false;
    // Samples of its own, which no reader of this user may ever get.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    for (size_t i = 0; i < size / sizeof(float); ++i) static_cast<float*>(p)[i] = 666.0f;
    munmap(p, size);
    return true;
  }
  ~Planted() {
    if (fd >= 0) close(fd);
    if (!name.empty()) shm_unlink(("/" + name).c_str());
  }
};

struct PlantCase {
  const char* object;
  mode_t mode;
  bool other_user;
  const char* cause;
};

class PlantedObjectTest : public LifecycleTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedObjectTest, IsRefusedWithTheReason) {
  const PlantCase& c = GetParam();
  if (c.other_user && geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
  const bool table = std::string(c.object) == kTableObject;
  Planted planted;
  ASSERT_TRUE(planted.Make(c.object, c.mode, c.other_user ? 65534 : geteuid(),
                           table ? sizeof(SVX_SourceTable) : sizeof(SVX_StreamBuffer)))
      << "cannot plant " << c.object;
  std::vector<std::string> commands = {"load", "out", "Planted", "48000", "2", "W",
                                       "in",   "Planted", "r"};
  if (!table) commands.push_back("events");  // the refusals are in the history
  std::string out = RunPeer(commands);
  EXPECT_EQ(Value(out, "out"), "-17") << out;
  EXPECT_EQ(Value(out, "in"), "-17") << out;
  EXPECT_TRUE(Contains(out, c.cause)) << out;
  struct stat st;
  ASSERT_EQ(fstat(planted.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << "the planted object was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Objects, PlantedObjectTest,
    ::testing::Values(
        PlantCase{"SonvexaBuffer_Planted", 0666, true,
                  "Couldn't create 'SonvexaBuffer_Planted': it belongs to another user (uid 65534)"},
        PlantCase{"SonvexaBuffer_Planted", 0666, false,
                  "Couldn't create 'SonvexaBuffer_Planted': its mode is 0666, not 0600"},
        PlantCase{"SonvexaBuffer_Planted", 0640, false, "its mode is 0640, not 0600"},
        PlantCase{"Sonvexa_SourceTable", 0666, true,
                  "cannot use the shared table 'Sonvexa_SourceTable': it belongs to another user "
                  "(uid 65534)"}));

}  // namespace
}  // namespace svx::test
