// The driver's class identifier until the registration's own definition is merged; then this
// file goes and the includes point at that one.
#pragma once

#include "com_types.h"

namespace svx::asio {

inline constexpr com::Guid kDriverClassId = {
    0x5B0E6A31, 0x7C24, 0x4D8F, {0x9A, 0x61, 0x2E, 0x3B, 0xC4, 0x17, 0x80, 0xD5}};

}  // namespace svx::asio
