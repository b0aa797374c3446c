// The self-registration exports that regsvr32, COM tools and the control panel call.
#include <cstdio>

#include "driver_registration.h"
#include "message_box.h"
#include "registration.h"

namespace {

// The format must hold exactly one %d. The longer text with an 11-character code such as
// -2147483648 takes 40 characters and the terminator, so 64 bytes suffice.
long Report(const char* format, int32_t code) {
  // Success leaves here before any box is shown, so a caller that passes zero sees no window.
  if (code == 0) return 0;
  char text[64];
  snprintf(text, sizeof text, format, static_cast<int>(code));
  svx::os::MessageBoxShow(nullptr, svx::kRegistrationModuleName, text);
  return -1;
}

}  // namespace

extern "C" long SVX_CALLBACK DllRegisterServer(void) {
  return Report(
      "Register Server failed ! (%d)",
      svx::RegisterAsioDriver(svx::kDriverClassId, svx::kRegistrationModuleName, svx::kDriverName,
                              svx::kDriverDescription, svx::kDriverThreadingModel));
}

extern "C" long SVX_CALLBACK DllUnregisterServer(void) {
  return Report("Unregister Server failed ! (%d)",
                svx::UnregisterAsioDriver(svx::kDriverClassId, svx::kRegistrationModuleName,
                                          svx::kDriverName));
}
