// The machine-wide ring of the last 64 events, inside the source table.
#pragma once

#include "sonvexa.h"

namespace svx {

// Adds one entry (text cut to 255 characters) with the current UTC time.
void AppendEvent(const char* text);
// The same into a table that this process is filling or leaving (not, or no longer, its own).
void AppendEventTo(SVX_SourceTable* t, const char* text);
// printf-style convenience for the core's own texts.
void AppendEventf(const char* format, const char* arg);
void ClearEventHistory();

}  // namespace svx
