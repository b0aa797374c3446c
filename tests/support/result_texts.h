// The fixed texts of the assigned result codes, as the library and the client must give them;
// written out here on their own so that the tests do not check the code against itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace svx::test {

inline const std::map<int32_t, std::string>& AssignedResultTexts() {
  static const std::map<int32_t, std::string> texts = {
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
  return texts;
}

}  // namespace svx::test
