// The result codes that have a text of their own. The library answers with these; the test client
// compiles the same table in, for when no library can be asked.
#pragma once

#include <cstdint>

namespace svx {

struct ResultText {
  int32_t code;
  const char* text;
};

inline constexpr ResultText kResultTexts[] = {
    {0, "no error"},
    {-1, "general error"},
    {-2, "DLL not loaded"},
    {-3, "DLL not compatible"},
    {-4, "function not implemented"},
    {-5, "invalid parameter"},
    {-6, "out of resources"},
    {-10, "format not supported"},
    {-11, "samplerate not supported"},
    {-12, "file not found"},
    {-14, "input not open"},
    {-15, "output not open"},
    {-17, "invalid handle"},
    {-18, "cancelled by user"},
    {-20, "cannot write yet"},
    {-21, "cannot read yet"},
    {-22, "stream has another writer"},
};

// The text of an assigned code, or null for any other value.
inline const char* AssignedResultText(int32_t code) {
  for (const ResultText& t : kResultTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

}  // namespace svx
