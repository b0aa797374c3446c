#include <cstdio>
#include <string>

#include "commands.h"
#include "os.h"

namespace svx::tools {

int Fail(const std::string& message) {
  fflush(stdout);
  fprintf(stderr, "sonvexa: %s\n", message.c_str());
  return 1;
}

bool LoadLibrary(const std::string& path, LibraryBinding* b) {
  Binding_Init(b);
  if (!path.empty()) {
    int32_t r = Binding_Load(b, path.c_str());
    if (r == 0) return true;
    Fail("cannot load the library \"" + path + "\": " + Binding_ErrorCodeToString(b, r));
    return false;
  }
  char self[1024];
  os::GetProgramPath(self, sizeof(self));
  std::string dir = self;
  size_t cut = dir.find_last_of("/\\");
  dir = cut == std::string::npos ? "." : dir.substr(0, cut);
  const std::string bare = BareLibraryName();
  for (const std::string& candidate : {dir + "/" + bare, dir + "/../lib/" + bare}) {
    if (Binding_Load(b, candidate.c_str()) == 0) return true;
  }
  int32_t r = Binding_Load(b, nullptr);
  if (r == 0) return true;
  Fail("cannot find the library " + bare + " (next to sonvexa, in ../lib or on the system's " +
       "search path): " + Binding_ErrorCodeToString(b, r) + "; give one with --lib PATH");
  return false;
}

std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32 || c >= 127) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace svx::tools
