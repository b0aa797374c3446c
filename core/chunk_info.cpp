/*
 * Sets up fresh chunk records and converts their time stamps between double and ten little-endian
 * bytes, using shifts so that host byte order does not matter. Every finite double survives the
 * round trip, while extended values with more than 53 significant bits are rounded.
 */
#include "chunk_info.h"

#include <cmath>
#include <cstring>

namespace svx {

void PrepareChunkInfo(SVX_ChunkInfo* ci) {
  memset(ci, 0, sizeof(*ci));
  ci->iStructSize = static_cast<int32_t>(sizeof(SVX_ChunkInfo));
  ci->nChannelsPerPoint = 1;
  ci->dValueRange = 1.0;
  ci->dLatitude = SVX_NO_POSITION;
  ci->dLongitude = -99.999999;
}

// Layout: bytes 0..7 significand (bit 63 is the explicit integer bit), bytes 8..9 sign and
// 15-bit exponent with bias 16383.
double ExtendedToDouble(const uint8_t b[10]) {
  uint64_t mant = 0;
  for (int i = 7; i >= 0; --i) mant = (mant << 8) | b[i];
  unsigned se = static_cast<unsigned>(b[8]) | (static_cast<unsigned>(b[9]) << 8);
  bool negative = (se & 0x8000u) != 0;
  int exp = static_cast<int>(se & 0x7FFFu);
  double v;
  if (exp == 0x7FFF) {
    // The shift drops the explicit integer bit, so the fraction alone tells infinity from NaN.
    v = (mant << 1) == 0 ? HUGE_VAL : NAN;
  } else if (mant == 0) {
    v = 0.0;
  } else {
    // Denormals (exp 0) use the exponent of exp 1.
    v = std::ldexp(static_cast<double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
  }
  return negative ? -v : v;
}

void DoubleToExtended(double value, uint8_t b[10]) {
  uint64_t mant = 0;
  unsigned se = std::signbit(value) ? 0x8000u : 0u;
  if (std::isnan(value)) {
    se |= 0x7FFF;
    mant = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    se |= 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (value != 0.0) {
    int e = 0;
    double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1): exact in 64 bits
    mant = static_cast<uint64_t>(std::ldexp(m, 64));
    // frexp's m is half the 1.x significand, hence e - 1: 1.0 gives m 0.5 and e 1, so mant is 2^63
    // and the biased exponent 16383.
    se |= static_cast<unsigned>(e - 1 + 16383);
  }
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mant >> (8 * i));
  b[8] = static_cast<uint8_t>(se);
  b[9] = static_cast<uint8_t>(se >> 8);
}

}  // namespace svx
