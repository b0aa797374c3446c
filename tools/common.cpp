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

namespace {

// Bytes of the well-formed UTF-8 character at s[i] (no overlong form, no surrogate, at most
// U+10FFFF), 0 when there is none.
size_t Utf8Character(const std::string& s, size_t i) {
  auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                          : 0;
  if (len == 0 || i + len > s.size()) return 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 128 ? Utf8Character(s, i) : 0;
    if (len > 0) {
      out.append(s, i, len);  // UTF-8 text stays as it is
      i += len;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      // Control characters, and bytes that are no UTF-8 (taken as Latin-1).
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace svx::tools
