// The web view's page (HTML, script, style), built into the program from tools/web/.
#pragma once

#include <cstddef>

namespace svx::tools {

struct WebFile {
  const char* path;  // "/index.html", ...
  const char* type;  // its media type
  const char* data;
  size_t size;
};
extern const WebFile kWebFiles[];
extern const size_t kWebFileCount;

}  // namespace svx::tools
