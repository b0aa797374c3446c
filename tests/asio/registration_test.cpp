// The registration's logic on a registry in memory: the entries it writes, what it keeps and
// what it replaces, and every failure it must report. The real registry is tested under Wine by
// registration_host.c.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_registration.h"
#include "fake_registry.h"
#include "module.h"
#include "registry_routines.h"
#include "test_module.h"

namespace svx::test {
namespace {

namespace reg = fake_registry;

// Written out by hand and not made by FormatClsidText, so that the first case of that function's
// test compares it with an independent text.
constexpr char kText[] = "{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}";
const std::string kClass = std::string("HKCR\\CLSID\\") + kText;
const std::string kServer = kClass + "\\InprocServer32";
const std::string kDriver = "HKLM\\SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway";

// The module name is that of the linked test library, because registration looks up the path of a
// loaded module; a name that is not loaded ends in kRegistrationNotLoaded.
int32_t Register() {
  return RegisterAsioDriver(kDriverClassId, SVX_TEST_MODULE_NAME, kDriverName, kDriverDescription,
                            kDriverThreadingModel);
}
int32_t Unregister() {
  return UnregisterAsioDriver(kDriverClassId, SVX_TEST_MODULE_NAME, kDriverName);
}

// Lower case, because registration stores the path that way and Registered() is compared with the
// dump character by character.
std::string ModulePath() {
  char path[360];
  EXPECT_TRUE(os::ModuleFindLoaded(SVX_TEST_MODULE_NAME, path, sizeof path));
  os::PathToLower(path);
  return path;
}

// The dump after a registration into an empty registry. Keys stand in brackets with their parents
// before them, values follow indented by two spaces, and '@' is the default value. Tests that
// expect more insert their lines into this text at the place where the dump has them.
std::string Registered(const std::string& modulePath) {
  return "[HKCR]\n[HKCR\\CLSID]\n[" + kClass + "]\n  @=ASIO/Sonvexa-Gateway\n[" + kServer +
         "]\n  @=" + modulePath +
         "\n  ThreadingModel=Apartment\n[HKLM]\n[HKLM\\SOFTWARE]\n"
         "[HKLM\\SOFTWARE\\ASIO]\n[" +
         kDriver + "]\n  CLSID=" + kText + "\n  Description=ASIO/Sonvexa-Gateway\n";
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call ties the program to the test library, so that its module is loaded when
    // ModulePath() and the registration look for it.
    ASSERT_EQ(TestModuleMarker(), 7);
    reg::Reset();
  }
  void TearDown() override { EXPECT_EQ(reg::OpenKeys(), 0) << "keys left open"; }
};

// The text has 32 hex digits, 4 hyphens and 2 braces, 38 characters. In the second case 0xA
// becomes 0000000A, and the first two of the eight last bytes form a group of their own, 0001,
// before 0203040506EF.
TEST(FormatClsidText, UpperCaseHexInBracesWithEveryLeadingZero) {
  struct Case {
    ClassId id;
    const char* text;
  } cases[] = {
      {kDriverClassId, kText},
      {{0xA, 0xB, 0xC, {0, 1, 2, 3, 4, 5, 6, 0xEF}}, "{0000000A-000B-000C-0001-0203040506EF}"},
      {{0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const Case& c : cases) {
    char text[kClsidTextSize + 4];
    // A buffer full of 'x' shows a terminating zero that was not written: the text would then run
    // on past 38 characters.
    memset(text, 'x', sizeof text);
    FormatClsidText(c.id, text, kClsidTextSize);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(strlen(text), 38u);
  }
}

TEST_F(RegistrationTest, WritesTheClassAndDriverEntries) {
  reg::Put("HKLM\\SOFTWARE\\ASIO\\Other", "CLSID", "{other}");
  ASSERT_EQ(Register(), 0);
  EXPECT_EQ(reg::Dump(),
            Registered(ModulePath()) + "[HKLM\\SOFTWARE\\ASIO\\Other]\n  CLSID={other}\n");
}

TEST_F(RegistrationTest, MovedLibraryReplacesTheWholeOldClassEntry) {
  ASSERT_EQ(Register(), 0);
  // Another path in InprocServer32 is what makes the next registration treat the library as moved
  // and replace the class entry.
  reg::Put(kServer, nullptr, "c:\\old\\in_sonvexa.dll");
  reg::Put(kClass + "\\Old\\Deeper\\Deepest", "Marker", "old");
  reg::Put(kClass + "\\Old\\Second", nullptr, "old");
  reg::Put(kClass + "\\Zzz", nullptr, "old");
  reg::Put("HKCR\\CLSID\\{Neighbour}\\InprocServer32", nullptr, "c:\\neighbour.dll");
  ASSERT_EQ(Register(), 0);
  std::string expected = Registered(ModulePath());
  // The neighbour sorts behind the driver's class, so it comes last below HKCR. It must survive
  // the removal of the tree next to it.
  expected.insert(expected.find("[HKLM]"),
                  "[HKCR\\CLSID\\{Neighbour}]\n[HKCR\\CLSID\\{Neighbour}\\InprocServer32]\n"
                  "  @=c:\\neighbour.dll\n");
  EXPECT_EQ(reg::Dump(), expected);
}

TEST_F(RegistrationTest, ClassEntryOfThisPathInOtherCaseStays) {
  ASSERT_EQ(Register(), 0);
  std::string upper = ModulePath();
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  reg::Put(kServer, nullptr, upper);
  reg::Put(kClass, "Marker", "kept");
  reg::Put(kDriver + "\\Old", "Marker", "replaced");
  ASSERT_EQ(Register(), 0);
  std::string expected = Registered(ModulePath());
  // The length grows by 2 for the "@=" in front of the path. The path stays in upper case, which
  // proves that the class entry was not written again.
  expected.replace(expected.find("@=" + ModulePath()), ModulePath().size() + 2, "@=" + upper);
  // The first "  @=ASIO" is the class default, and the marker is listed right after it. Old below
  // the driver key is not expected, since that entry is replaced even when the class entry stays.
  expected.insert(expected.find("  @=ASIO") + strlen("  @=ASIO/Sonvexa-Gateway\n"),
                  "  Marker=kept\n");
  EXPECT_EQ(reg::Dump(), expected);
}

// Each creation and write the registration needs, refused in turn.
TEST_F(RegistrationTest, RegistrationThatCannotWriteFailsWith103) {
  const struct {
    void (*refuse)(const std::string&);
    std::string path;
  } faults[] = {
      {reg::RefuseCreate, kClass},
      {reg::RefuseWrite, kClass},
      {reg::RefuseCreate, kServer},
      {reg::RefuseWrite, kServer},
      {reg::RefuseCreate, "HKLM\\SOFTWARE\\ASIO"},
      {reg::RefuseCreate, kDriver},
      {reg::RefuseWrite, kDriver},
  };
  for (const auto& fault : faults) {
    // Each round begins without entries, so the registration really has to create the part that is
    // refused and cannot find it left from the round before.
    reg::Reset();
    fault.refuse(fault.path);
    EXPECT_EQ(Register(), kRegistrationNotWritten) << fault.path;
    EXPECT_EQ(reg::OpenKeys(), 0) << fault.path;
  }
}

// A re-registration must remove the old driver entry (always) and an old class entry of another
// path: a part that stays is reported as a write that failed.
TEST_F(RegistrationTest, ReRegistrationThatCannotDeleteFailsWith103) {
  const struct {
    std::string stuck;
    // With false, the class entry names the current path and is left alone, so the failure can
    // come from the driver entry only.
    bool moved;  // the class entry names another path, so it is replaced too
  } cases[] = {
      {kDriver, false},
      {kDriver + "\\Old", false},
      {kServer, true},
      {kClass + "\\Old", true},
  };
  for (const auto& c : cases) {
    reg::Reset();
    ASSERT_EQ(Register(), 0);
    if (c.moved) reg::Put(kServer, nullptr, "c:\\old\\in_sonvexa.dll");
    reg::Put(c.stuck, "Marker", "old");
    reg::RefuseDelete(c.stuck);
    EXPECT_EQ(Register(), kRegistrationNotWritten) << c.stuck;
    EXPECT_TRUE(reg::Has(c.stuck)) << c.stuck;
    EXPECT_EQ(reg::OpenKeys(), 0) << c.stuck;
  }
}

TEST_F(RegistrationTest, UnregistrationThatCannotDeleteFailsWith103) {
  // One key from each of the two entries: a failure in either must reach the result.
  for (const std::string& stuck : {kServer, kDriver}) {
    reg::Reset();
    ASSERT_EQ(Register(), 0);
    reg::RefuseDelete(stuck);
    EXPECT_EQ(Unregister(), kRegistrationNotWritten) << stuck;
    EXPECT_TRUE(reg::Has(stuck));
  }
}

TEST_F(RegistrationTest, UnregistrationRemovesBothEntriesAndKeepsAsio) {
  // The fresh registry has no ASIO key, so the line added to this dump below is what a
  // registration and its removal leave behind.
  const std::string empty = reg::Dump();
  ASSERT_EQ(Register(), 0);
  // A nested key that registration did not write; the class entry has to go with its whole tree.
  reg::Put(kClass + "\\Extra\\Deeper", "Marker", "x");
  ASSERT_EQ(Unregister(), 0);
  EXPECT_EQ(reg::Dump(), empty + "[HKLM\\SOFTWARE\\ASIO]\n");
  // Nothing registered: nothing to do, and no failure.
  EXPECT_EQ(Unregister(), 0);
  EXPECT_EQ(reg::Dump(), empty + "[HKLM\\SOFTWARE\\ASIO]\n");
}

TEST_F(RegistrationTest, ModuleNotLoadedFailsWith101AndChangesNothing) {
  ASSERT_EQ(Register(), 0);
  const std::string before = reg::Dump();
  EXPECT_EQ(RegisterAsioDriver(kDriverClassId, "in_Sonvexa_not_loaded.dll", kDriverName,
                               kDriverDescription, kDriverThreadingModel),
            kRegistrationNotLoaded);
  EXPECT_EQ(UnregisterAsioDriver(kDriverClassId, "in_Sonvexa_not_loaded.dll", kDriverName),
            kRegistrationNotLoaded);
  EXPECT_EQ(reg::Dump(), before);
}

TEST_F(RegistrationTest, RegistryRoutinesOnMissingKeysAndShortBuffers) {
  using os::RegistryRoot;
  constexpr RegistryRoot kRoot = RegistryRoot::kLocalMachine;
  EXPECT_EQ(KeyExists(kRoot, nullptr), -1);
  EXPECT_EQ(KeyExists(kRoot, "SOFTWARE"), 1);
  EXPECT_EQ(KeyExists(kRoot, "SOFTWARE\\Missing"), 0);
  // Only the last step of a path is created. With the parent absent the call fails, and the next
  // line checks that the parent was not made on the way.
  EXPECT_EQ(EnsureSubKey(kRoot, "SOFTWARE\\Missing", "Key"), -1);
  EXPECT_FALSE(reg::Has("HKLM\\SOFTWARE\\Missing"));
  EXPECT_EQ(WriteStringValue(kRoot, "SOFTWARE\\Missing", "Value", "text"), -1);
  // An absent parent and an absent key below an existing parent give the same failure.
  EXPECT_EQ(DeleteKeyTree(kRoot, "SOFTWARE\\Missing", "Key"), -1);
  EXPECT_EQ(DeleteKeyTree(kRoot, "SOFTWARE", "Missing"), -1);

  reg::Put("HKLM\\SOFTWARE\\Key", "Value", "12345");  // 6 bytes with the zero
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  // The size must cover the terminating zero: 5 is one byte short for "12345" and must leave the
  // buffer as it was, while 6 below is just enough.
  EXPECT_EQ(ReadStringValue(kRoot, "SOFTWARE\\Key", "Value", buffer, 5), -1);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxxxx") << "buffer touched";
  EXPECT_EQ(ReadStringValue(kRoot, "SOFTWARE\\Key", "Missing", buffer, sizeof buffer), -1);
  EXPECT_EQ(ReadStringValue(kRoot, "SOFTWARE\\Key", "Value", buffer, 6), 0);
  EXPECT_STREQ(buffer, "12345");
}

}  // namespace
}  // namespace svx::test
