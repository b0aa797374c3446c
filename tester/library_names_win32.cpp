#include "binding.h"

namespace svx {

// The Winamp plug-in folder under the English, German and Italian names of the programs folder,
// then the system's own search for the bare name.
const char* const* DefaultLibraryNames() {
  static const char* const names[] = {
      "c:\\Program Files\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programme\\Winamp\\Plugins\\in_Sonvexa.dll",
      "c:\\Programmi\\Winamp\\Plugins\\in_Sonvexa.dll",
      "in_Sonvexa.dll",
      nullptr,
  };
  return names;
}

}  // namespace svx
