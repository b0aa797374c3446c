/*
 * Supplies the library's file name, without any folder, for POSIX builds.
 */
#include "binding.h"

namespace svx {

const char* BareLibraryName() { return "in_Sonvexa.so"; }

}  // namespace svx
