/*
 * Checks and shortens the ID argument of sub-commands while CLI11 parses them, so that their code
 * receives an ID already in its final form.
 */
#include "stream_id_option.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "stream_id.h"

namespace svx::tools {

void ApplyStreamIdRule(std::initializer_list<CLI::App*> commands) {
  CLI::Validator rule(
      [](std::string& id) -> std::string {
        // c_str() ends at the first zero byte, so an embedded one is looked for separately in the
        // whole string.
        if (!StreamIdAcceptable(id.c_str()) || id.find('\0') != std::string::npos) {
          return "a stream ID is one line of text: \"" + Printable(id) +
                 "\" holds a control character";
        }
        size_t kept = StreamIdLength(id.c_str());
        if (kept < id.size()) {
          id.resize(kept);
          fprintf(stderr, "sonvexa: note: the stream ID is cut to its first %d bytes, \"%s\"\n",
                  static_cast<int>(kept), id.c_str());
        }
        return "";
      },
      "", "stream ID");
  for (CLI::App* command : commands) command->get_option("ID")->transform(rule);
}

}  // namespace svx::tools
