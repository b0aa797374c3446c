// The library's exports, looked up at run time as every program that uses it does.
#include <string>

#include "lifecycle_fixture.h"
#include "os.h"
#include "shared_object.h"
#include "sonvexa.h"

namespace svx::test {
namespace {

TEST_F(LifecycleTest, EveryExportIsThereUnderItsNameAndWithLeadingUnderscore) {
  void* lib = os::LibraryLoad(LibraryPath().c_str(), nullptr);
  ASSERT_NE(lib, nullptr) << LibraryPath();
  for (const char* name :
       {"SVX_ErrorCodeToString", "SVX_GetOutputParams", "SVX_OpenAudioOutput", "SVX_CanWriteOutput",
        "SVX_WriteOutputSamplePoints", "SVX_CloseAudioOutput", "SVX_OpenAudioInput",
        "SVX_ReadInputSamplePoints", "SVX_CloseAudioInput", "DllMain"}) {
    void* plain = os::LibrarySymbol(lib, name);
    void* underscored = os::LibrarySymbol(lib, (std::string("_") + name).c_str());
    EXPECT_NE(plain, nullptr) << name;
    EXPECT_EQ(underscored, plain) << "_" << name;
  }
  // The underscored name leads to the function itself, not just to some address.
  auto to_string = reinterpret_cast<decltype(&SVX_ErrorCodeToString)>(
      os::LibrarySymbol(lib, "_SVX_ErrorCodeToString"));
  if (to_string) {
    EXPECT_STREQ(to_string(-17), "invalid handle");
  }
  os::LibraryFree(lib);
  EXPECT_FALSE(SharedObjectExists(kTableObject)) << "unloading did not detach";
}

}  // namespace
}  // namespace svx::test
