// TEMPORARY stand-in for the driver's registration exports, which live on the registration
// branch (asio/registration_exports.cpp). Drop this file and its line in panel/CMakeLists.txt
// when that branch is merged: the menu then calls the real ones. Reports failure, shows nothing.
#include "sonvexa.h"

extern "C" long SVX_CALLBACK DllRegisterServer(void) {
  return -1;
}
extern "C" long SVX_CALLBACK DllUnregisterServer(void) {
  return -1;
}
