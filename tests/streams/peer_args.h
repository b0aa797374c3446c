// Command line of stream_peer: a role followed by key=value pairs.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace svx::test {

struct PeerArgs {
  std::string role;
  std::map<std::string, std::string> values;

  std::string Text(const std::string& key, const std::string& def = "") const {
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
  // The default applies only when the key is absent; a value that does not start with a number
  // gives 0.
  long long Number(const std::string& key, long long def = 0) const {
    auto it = values.find(key);
    return it == values.end() ? def : std::strtoll(it->second.c_str(), nullptr, 10);
  }
};

// Splits at the first '=', so "ready=a=b" gives key "ready" and value "a=b"; an argument without
// '=' is dropped, and a repeated key keeps its last value.
inline PeerArgs ParsePeerArgs(int argc, char** argv) {
  PeerArgs a;
  if (argc > 1) a.role = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    size_t eq = s.find('=');
    if (eq != std::string::npos) a.values[s.substr(0, eq)] = s.substr(eq + 1);
  }
  return a;
}

}  // namespace svx::test
