/*
 * Helpers shared by the commands: they report errors as exit codes, parse and format option
 * values, load the library and make foreign text fit for a terminal or JSON. LoadLibrary tries the
 * candidates in order, and when a given path fails it has LibraryFileProblem read the file's
 * header, so that the message names a wrong platform or word size. OpenFailure explains a refused
 * stream ID in the same spirit and falls back to the library's own text. Nothing here keeps state
 * between calls.
 */
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "os.h"

namespace svx::tools {

// Flushes stdout first so that output already printed comes before the message when both go to one
// terminal.
int Fail(const std::string& message) {
  fflush(stdout);
  fprintf(stderr, "sonvexa: %s\n", message.c_str());
  return 1;
}

// Prints like Fail but returns 2, so that a script can tell a wrong command line from a failed
// run.
int UsageError(const std::string& message) {
  Fail(message);
  return 2;
}

// Keeps the order and the repeats of the list: "2,1,1" gives 2, 1, 1. After a failure `channels`
// may hold the items before the bad one.
bool ParseChannelList(const std::string& text, int32_t available, std::vector<int32_t>* channels,
                      std::string* error) {
  channels->clear();
  size_t at = 0;
  // `<=` lets a trailing comma yield one last empty item, which is refused: for "1," the second
  // pass starts at 2, the text's size. An empty text fails the same way.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    long c = item.empty() ? 0 : strtol(item.c_str(), &end, 10);
    // The empty test must come first, since `end` is still null for an empty item.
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

std::string Channels(int32_t n) {
  return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

std::string RateText(double rate) {
  char text[32];
  // Ten significant digits keep a calibrated rate such as 48000.1234 whole, while 48000 prints
  // without decimals.
  snprintf(text, sizeof(text), "%.10g", rate);
  return text;
}

// Returns an empty string when the file's format and word size fit this program, which leaves the
// cause to the caller.
std::string LibraryFileProblem(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return std::string("cannot open it: ") + strerror(errno);
  uint8_t head[4096] = {};
  size_t n = fread(head, 1, sizeof(head), f);
  fclose(f);
  const bool windows = std::string(BareLibraryName()).find(".dll") != std::string::npos;
  const int bits = static_cast<int>(sizeof(void*) * 8);
  const std::string self = std::string("this sonvexa is a ") + std::to_string(bits) + "-bit " +
                           (windows ? "Windows" : "Linux") + " program";
  // The literal is split because E is a hex digit and would otherwise be read as part of \x7f.
  if (n >= 20 && memcmp(head, "\x7f" "ELF", 4) == 0) {
    const int kind = head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
    if (windows) return "it is a Linux library (ELF), and " + self;
    if (kind != bits) return "it is a " + std::to_string(kind) + "-bit library, and " + self;
    return "";
  }
  if (n >= 64 && head[0] == 'M' && head[1] == 'Z') {
    // The PE header's offset is little-endian: 80 00 00 00 gives 128. The top byte is cast before
    // its shift, which could overflow an int.
    uint32_t pe = head[60] | head[61] << 8 | head[62] << 16 | static_cast<uint32_t>(head[63]) << 24;
    if (pe + 6 <= n && memcmp(head + pe, "PE\0\0", 4) == 0) {
      const uint32_t machine = head[pe + 4] | head[pe + 5] << 8;
      const int kind = machine == 0x14c ? 32 : machine == 0x8664 ? 64 : 0;
      if (!windows) return "it is a Windows DLL, and " + self;
      if (kind != bits) return "it is a " + std::to_string(kind) + "-bit DLL, and " + self;
      return "";
    }
  }
  return "it is not a library";
}

// A given path is the only one tried, with no fallback to another copy. On failure the message is
// already printed, so callers just return.
bool LoadLibrary(const std::string& path, LibraryBinding* b) {
  Binding_Init(b);
  if (!path.empty()) {
    int32_t r = Binding_Load(b, path.c_str());
    if (r == 0) return true;
    // The loader's own answer says little ("file not found" for a file that is there): look at
    // the file itself.
    std::string why = LibraryFileProblem(path);
    if (why.empty()) {
      why = r == SVX_RESULT_DLL_NOT_LOADED
                ? "it is a library, but not the Sonvexa library (it has no SVX_OpenAudioOutput)"
                : Binding_ErrorCodeToString(b, r);
    }
    Fail("cannot load the library \"" + path + "\": " + why);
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

std::string OpenFailure(const std::string& id, int32_t code, const std::string& text) {
  if (code == SVX_RESULT_INVALID_HANDLE) {
    // Stream IDs name shared memory: a separator of object names, or a control character, is
    // what the library refuses in them.
    for (char c : id) {
      // Where char is signed, bytes above 127 are negative and would pass for control characters
      // without this cast.
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '/' || c == '\\' || u < 32 || u == 127) {
        char shown[16];
        snprintf(shown, sizeof(shown), u < 32 || u == 127 ? "0x%02X" : "'%c'", u);
        return "stream ID \"" + Printable(id) + "\" has the character " + shown +
               ", which the library refuses in stream IDs";
      }
    }
    if (id.empty()) return "an empty stream ID";
  }
  return text + " (" + std::to_string(code) + ")";
}

// Replaces byte for byte and leaves bytes above 127 alone, so UTF-8 text survives.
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
  // C0 and C1 are left out because they could only start overlong forms.
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                          : 0;
  if (len == 0 || i + len > s.size()) return 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // Only the second byte's range depends on the first: E0 A0 begins at U+0800, ED 9F ends before
  // the surrogates, F0 90 begins at U+10000 and F4 8F ends at U+10FFFF.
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
