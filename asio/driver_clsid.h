// The driver's class identifier: the COM class under which the driver is registered, the only
// class the class factory serves, and the interface identifier under which the driver hands
// out itself. One value, defined here only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svx {

// Laid out like the system's GUID: 16 bytes, the three numbers in the machine's byte order.
struct ClassId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(offsetof(ClassId, data1) == 0);
static_assert(offsetof(ClassId, data2) == 4);
static_assert(offsetof(ClassId, data3) == 6);
static_assert(offsetof(ClassId, data4) == 8);
static_assert(sizeof(ClassId) == 16);

// {8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}
inline constexpr ClassId kDriverClassId = {
    0x8B8B97D9u, 0x4E1Eu, 0x4F3Bu, {0xBA, 0x50, 0x1F, 0x74, 0x03, 0x22, 0x6C, 0x8D}};

}  // namespace svx
