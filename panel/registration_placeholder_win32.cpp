// Stand-in for the driver's registration until it is linked in: reports failure, shows nothing.
#include <windows.h>

extern "C" __attribute__((weak)) HRESULT __stdcall DllRegisterServer() {
  return -1;
}
extern "C" __attribute__((weak)) HRESULT __stdcall DllUnregisterServer() {
  return -1;
}
