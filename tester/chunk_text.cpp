// Placeholder until the text form is written.
#include "chunk_text.h"

namespace svx {
int ChunkInfoToText(char*, int, const SVX_ChunkInfo*) { return 0; }
int ChunkInfoFromText(const char**, SVX_ChunkInfo*) { return 0; }
int MatchKeyword(const char**, const char*) { return -1; }
double ParseDecimal(const char**, double def) { return def; }
double DateTimeToUnixSeconds(int, int, int, int, int, double) { return 0; }
void UnixSecondsToDateTime(double, int*, int*, int*, int*, int*, double*) {}
}  // namespace svx
