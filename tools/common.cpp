#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "os.h"

namespace svx::tools {

int Fail(const std::string& message) {
  fflush(stdout);
  fprintf(stderr, "sonvexa: %s\n", message.c_str());
  return 1;
}

bool ParseChannelList(const std::string& text, int32_t available, std::vector<int32_t>* channels,
                      std::string* error) {
  channels->clear();
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    long c = item.empty() ? 0 : strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != 0 || c < 1 || c > available) {
      *error = "--channels " + text + ": \"" + item + "\" is no channel of 1.." +
               std::to_string(available) + " (channels are counted from 1)";
      return false;
    }
    channels->push_back(static_cast<int32_t>(c));
    at = comma + 1;
  }
  if (channels->size() > 4) {
    *error = "--channels " + text + ": a stream has at most 4 channels";
    return false;
  }
  return true;
}

std::string RateText(double rate) {
  char text[32];
  snprintf(text, sizeof(text), "%.10g", rate);
  return text;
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
