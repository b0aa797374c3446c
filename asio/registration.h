// The library's self-registration exports: they enter or remove the ASIO driver in the
// registry, show a message box when that fails, and return 0 on success or -1 after the box.
// The control panel's menu calls them like regsvr32 does. Windows exports them undecorated.
#pragma once

#include "sonvexa.h"

// The result type is the system's HRESULT (a 32-bit long on Windows).
extern "C" long SVX_CALLBACK DllRegisterServer(void);
extern "C" long SVX_CALLBACK DllUnregisterServer(void);
