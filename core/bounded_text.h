// Bounded texts: fixed-size character arrays in shared memory may hold anything, so every copy
// and length stops at the array's end.
#pragma once

#include <cstddef>
#include <cstring>

namespace svx {

// Length of a text in shared memory, never looking past size bytes.
inline size_t BoundedLength(const char* s, size_t size) {
  const void* end = memchr(s, 0, size);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - s) : size;
}

// Copies at most max characters of src into dst[max + 1] and always terminates it.
inline void CopyText(char* dst, const char* src, size_t max) {
  size_t n = src ? BoundedLength(src, max) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace svx
