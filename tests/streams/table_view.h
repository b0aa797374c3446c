// What one process sees of the machine-wide source table and of a stream's connection slots, as
// one line of key=value pairs, so that processes of different builds can be compared.
#pragma once

#include <string>

namespace svx::test {

// "attach=N last=N events=N head=N history=HEX owners=A,B,.. mine=N": the attach count, the
// last instance number, the event ring's count, head and a digest of every event (texts and
// times), the owners of the stream's slots in use (in slot order) and the owner of the slot
// named `reader`. Empty when the table or the stream is not open in any process.
std::string TableView(const std::string& stream, const std::string& reader);

}  // namespace svx::test
