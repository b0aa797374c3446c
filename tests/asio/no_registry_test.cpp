// A system without a registry (POSIX): the registration cannot succeed there, and says so.
#include <gtest/gtest.h>

#include "driver_registration.h"
#include "test_module.h"

namespace svx::test {
namespace {

TEST(NoRegistry, RegistrationFailsAndUnregistrationFindsNothing) {
  ASSERT_EQ(TestModuleMarker(), 7);
  EXPECT_EQ(RegisterAsioDriver(kDriverClassId, SVX_TEST_MODULE_NAME, kDriverName,
                               kDriverDescription, kDriverThreadingModel),
            kRegistrationNotWritten);
  EXPECT_EQ(UnregisterAsioDriver(kDriverClassId, SVX_TEST_MODULE_NAME, kDriverName), 0);
}

}  // namespace
}  // namespace svx::test
