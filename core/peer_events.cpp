/*
 * Copies the stream ID and any reader name into local buffers before formatting, then passes the
 * finished line to AppendEvent.
 */
#include "peer_events.h"

#include <cstdio>

#include "bounded_text.h"
#include "event_history.h"
#include "stream_id.h"

namespace svx {

void AppendStreamEvent(const char* what, const SVX_SourceEntry& e, const char* reader,
                       size_t reader_size) {
  char id[SVX_STREAM_ID_MAX + 1];
  CopyEntryStreamID(id, e.StreamID);
  char text[256];
  if (reader) {
    char name[64];
    // A reader_size of 64 or more is cut to 63, keeping name's last byte for the terminating zero.
    CopyText(name, reader, reader_size < sizeof(name) ? reader_size : sizeof(name) - 1);
    snprintf(text, sizeof(text), "Reader '%s' %s '%s'", name, what, id);
  } else {
    snprintf(text, sizeof(text), "%s '%s'", what, id);
  }
  AppendEvent(text);
}

}  // namespace svx
