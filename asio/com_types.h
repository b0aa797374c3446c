// The little of COM that the driver needs, declared here so that the same sources build on every
// system: GUIDs, result codes, IUnknown and IClassFactory with the system's calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_clsid.h"

// 32-bit Windows calls COM methods and exports with stdcall; elsewhere there is one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define SVX_COM_CALL __stdcall
#else
#define SVX_COM_CALL
#endif

// COM exports: Windows names them through the library's export list, elsewhere they are visible.
#if defined(_WIN32)
#define SVX_COM_EXPORT
#else
#define SVX_COM_EXPORT __attribute__((visibility("default")))
#endif

namespace svx::com {

// The system's GUID layout, declared once beside the driver's class identifier.
using Guid = svx::ClassId;

inline bool SameGuid(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

inline constexpr Guid kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid kIidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kNoAggregation = static_cast<HResult>(0x80040110u);
inline constexpr HResult kClassNotAvailable = static_cast<HResult>(0x80040111u);

// Interface tables: the methods in slot order, no destructor slot.
class IUnknown {
 public:
  virtual HResult SVX_COM_CALL QueryInterface(const Guid* iid, void** out) = 0;
  virtual uint32_t SVX_COM_CALL AddRef() = 0;
  virtual uint32_t SVX_COM_CALL Release() = 0;
};

class IClassFactory : public IUnknown {
 public:
  virtual HResult SVX_COM_CALL CreateInstance(IUnknown* outer, const Guid* iid, void** out) = 0;
  virtual HResult SVX_COM_CALL LockServer(int32_t lock) = 0;
};

}  // namespace svx::com
