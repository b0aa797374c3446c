#include "binding.h"

namespace svx {

// The same order of tries as on Windows: the Winamp plug-in folders (never found here), then the
// loader's own search for the bare name.
const char* const* DefaultLibraryNames() {
  static const char* const names[] = {
      "c:\\Program Files\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programme\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programmi\\Winamp\\Plugins\\in_Sonvexa.dll",
      "in_Sonvexa.so",
      nullptr,
  };
  return names;
}

}  // namespace svx
