// Message boxes on POSIX, where the library has no window system.
#include <cstdio>

#include "message_box.h"

namespace svx::os {

void MessageBoxShow(void*, const char* caption, const char* text) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace svx::os
