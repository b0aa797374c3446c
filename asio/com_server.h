// The library as a COM in-process server of the one driver class.
#pragma once

#include <atomic>
#include <cstdint>

#include "com_types.h"

namespace svx::asio {

// Server locks taken through IClassFactory::LockServer.
extern std::atomic<int32_t> LockCount;

}  // namespace svx::asio

extern "C" {
SVX_COM_EXPORT svx::com::HResult SVX_COM_CALL DllGetClassObject(const svx::com::Guid* clsid,
                                                                const svx::com::Guid* iid,
                                                                void** out);
SVX_COM_EXPORT svx::com::HResult SVX_COM_CALL DllCanUnloadNow();
}
