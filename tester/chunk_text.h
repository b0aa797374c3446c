// One-line text form of a ChunkInfo (key=value items).
#pragma once

#include "calendar.h"  // the client converts xUnixTime with it
#include "sonvexa.h"

namespace svx {

// Writes "sr=... [rf=...] [ut=...] [glat=... glon=... masl=... kmh=...]"; 1 when written, 0 when
// the buffer is missing or smaller than 81 bytes.
int ChunkInfoToText(char* buf, int size, const SVX_ChunkInfo* ci);
// Parses items from *cursor on and leaves *cursor where parsing stopped; 1 when parsed, 0 when
// the cursor, the text or the record is missing.
int ChunkInfoFromText(const char** cursor, SVX_ChunkInfo* ci);
// Index of the keyword of `keywords` (each NUL-terminated, the list ended by an empty one) that
// stands at *cursor after blanks and tabs, cursor moved past it; -1 with the cursor unchanged.
int MatchKeyword(const char** cursor, const char* keywords);
// Decimal number at *cursor (no exponent); `def` when there is no integer digit.
double ParseDecimal(const char** cursor, double def);

}  // namespace svx
