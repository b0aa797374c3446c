// The ChunkInfo record (layout in sonvexa.h) and its 80-bit extended time stamp.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

// A fresh record: all zero, then size 256, 1 channel, full scale 1.0, no position.
void PrepareChunkInfo(SVX_ChunkInfo* ci);

// x87 80-bit extended <-> double, on the 10 bytes only, independent of the compiler's long double.
double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

inline double GetUnixTime(const SVX_ChunkInfo* ci) { return ExtendedToDouble(ci->xUnixTime); }
inline void SetUnixTime(SVX_ChunkInfo* ci, double t) { DoubleToExtended(t, ci->xUnixTime); }

}  // namespace svx
