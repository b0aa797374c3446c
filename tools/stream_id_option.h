// The library's rule for stream IDs on the command line: an ID of more than 40 bytes is cut as
// the library cuts it (at a character boundary; a note says so), one with a control character is
// refused with a message, so that every sub-command names the stream the library names.
#pragma once

#include <CLI/CLI.hpp>

namespace svx::tools {

// Applies the rule to the ID argument of each of the given sub-commands.
void ApplyStreamIdRule(std::initializer_list<CLI::App*> commands);

}  // namespace svx::tools
