// The machine-wide ring of the last 64 events, inside the source table.
#pragma once

namespace svx {

// Adds one entry (text cut to 255 characters) with the current UTC time.
void AppendEvent(const char* text);
// printf-style convenience for the core's own texts.
void AppendEventf(const char* format, const char* arg);
void ClearEventHistory();

}  // namespace svx
