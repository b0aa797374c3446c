/* A C program that uses the library through its public header only: the header compiles as
 * C89 and C99 with -pedantic-errors (and as C++, header_host.cpp), its functions are imported
 * from the library, and the library answers with the text of the newest result code. */
#include <stdio.h>
#include <string.h>

#include "sonvexa.h"

int main(void) {
  const char* text = SVX_ErrorCodeToString(SVX_RESULT_ANOTHER_WRITER);
  SVX_ChunkInfo ci;
  memset(&ci, 0, sizeof(ci));
  if (strcmp(text, "stream has another writer") != 0) {
    printf("text of -22: '%s'\n", text);
    return 1;
  }
  if (sizeof(ci) != 256 || sizeof(SVX_StreamBuffer) != 1117360) {
    printf("layouts differ\n");
    return 1;
  }
  printf("header ok\n");
  return 0;
}
