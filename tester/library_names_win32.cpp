/*
 * Supplies the library's file name, without any folder, for Windows builds.
 */
#include "binding.h"

namespace svx {

const char* BareLibraryName() { return "in_Sonvexa.dll"; }

}  // namespace svx
