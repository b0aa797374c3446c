// The text pages: connection list, chunk info, event history. Every text and count comes from
// shared memory and is bounded before it is used.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar.h"
#include "chunk_info.h"
#include "chunk_record.h"
#include "displays.h"
#include "event_history.h"
#include "panel_state.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace svx {
namespace {

// Length of a shared text field for "%.*s".
int Bounded(const char* field, size_t size) {
  return static_cast<int>(BoundedLength(field, size));
}

// Draws one row at the left text margin and moves pc.y down, so successive calls stack. It does
// not look at pc.yLimit.
void NextLine(PaintContext& pc, const char* text) {
  DrawString(pc, text, pc.in->layout.textLeft, pc.y);
  pc.y += pc.in->lineHeight;
}

}  // namespace

void FormatTs1Line(double t, char* text, size_t size) {
  // A time stamp that is not finite shows the client's fallback date 0000-00-00 00:00:00.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0;
  UnixSecondsToDateTime(t, &year, &month, &day, &hour, &minute, &seconds);
  const double whole = std::trunc(seconds);
  const int ss = static_cast<int>(whole);
  // Hundredths are cut off, not rounded, so they never carry into the minute that is already split
  // off: 59.999 gives 59 and 99, not 60.00.
  const int cc = static_cast<int>(std::trunc(100 * (seconds - whole)));
  snprintf(text, size, "TS1: %04d-%02d-%02d %02d:%02d:%02d.%02d", year, month, day, hour, minute,
           ss, cc);
}

void PaintConnections(PaintContext& pc) {
  const PaintInput& in = *pc.in;
  const SVX_SourceTable& t = *in.table;
  const int32_t left = in.layout.textLeft;
  char text[160];
  for (int e = 0; e < SVX_SOURCE_COUNT && pc.y < pc.yLimit; ++e) {
    const SVX_SourceEntry& entry = t.entries[e];
    int active = 0;
    for (const SVX_ConnectionSlot& s : entry.SlotMirror)
      active += (s.iSlotFlags & SVX_SLOT_IN_USE) ? 1 : 0;
    const bool writer = (entry.iOutputFlags & SVX_WRITER_OPEN) != 0;
    // An entry is left out only when views holds nothing for it, none of its reader slots is in
    // use and no writer is open.
    if (in.views[e] == nullptr && active == 0 && !writer) continue;
    snprintf(text, sizeof(text), "Stream: %.*s, %.1f Hz%s",
             Bounded(entry.StreamID, SVX_STREAM_ID_MAX), entry.StreamID, entry.dSampleRate,
             writer ? "" : " (closed)");
    pc.font = e == in.selectedSource ? FontKind::kBold : FontKind::kNormal;
    NextLine(pc, text);
    // branch_y is where the next connector starts: the top of the first reader row, then the
    // middle of the reader row drawn before, so the pieces join into one trunk. With a line height
    // of 16 and the first row at 16, they run from 16 to 24, then from 24 to 40.
    int32_t branch_y = pc.y;
    for (int k = 0; k < SVX_SLOT_COUNT && pc.y < pc.yLimit; ++k) {
      const SVX_ConnectionSlot& s = entry.SlotMirror[k];
      const unsigned char first = static_cast<unsigned char>(s.szReaderName[0]);
      // A slot in use whose name does not start with a nonzero 7-bit character gets no row, though
      // it counted as active above. k stays the slot number, so rows can read R0, R2.
      if (!(s.iSlotFlags & SVX_SLOT_IN_USE) || first < 1 || first > 127) continue;
      const int32_t mid = pc.y + in.lineHeight / 2;
      pc.list->MoveTo({left + 4, branch_y}, kBlack);
      pc.list->LineTo({left + 4, mid});
      pc.list->LineTo({left + 10, mid});
      branch_y = mid;
      snprintf(text, sizeof(text), "R%d: %.*s", k,
               Bounded(s.szReaderName, sizeof(s.szReaderName) - 1), s.szReaderName);
      DrawString(pc, text, left + 12, pc.y);
      pc.y += in.lineHeight;
    }
  }
  if (t.szStatusText[0] != 0) {
    // The shared text is drawn from a local copy, in a fixed row above graphBottom wherever pc.y
    // has got to.
    char status[sizeof(t.szStatusText)];
    CopyText(status, t.szStatusText, sizeof(t.szStatusText) - 1);
    DrawString(pc, status, left, in.layout.graphBottom - in.lineHeight);
  }
}

void PaintChunkInfo(PaintContext& pc) {
  const PaintInput& in = *pc.in;
  if (in.stream == nullptr || in.entry == nullptr) {
    NextLine(pc, "No source selected");
    return;
  }
  char text[160];
  snprintf(text, sizeof(text),
           "Chunk-info from stream '%.*s':", Bounded(in.entry->StreamID, SVX_STREAM_ID_MAX),
           in.entry->StreamID);
  NextLine(pc, text);
  // A copy the writer did not rewrite meanwhile: never half of one record and half of the next.
  SVX_ChunkInfo newest;
  const SVX_ChunkInfo* ci = CopyNewestChunk(in.stream, &newest) ? &newest : nullptr;
  if (ci == nullptr) {
    NextLine(pc, "No info available");
  } else {
    // The total is cut to 32 bits and read as signed, so 2147483648 prints as -2147483648.
    const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(ci->nTotalPoints));
    snprintf(text, sizeof(text), " %d S/chunk, total = %d", static_cast<int>(ci->nPointsInChunk),
             static_cast<int>(total));
    NextLine(pc, text);
    const uint32_t v = ci->iValidity;
    // The rate is printed in each case; the calibrated bit counts only when the rate is marked
    // valid.
    snprintf(text, sizeof(text), " %.1lf S/sec, %s", ci->dSampleRate,
             !(v & SVX_CHUNK_VALID_SAMPLE_RATE) ? "invalid"
             : !(v & SVX_CHUNK_CALIBRATED_RATE) ? "uncalibrated"
                                                : "calibrated");
    NextLine(pc, text);
    if (v & SVX_CHUNK_VALID_TIME) {
      FormatTs1Line(GetUnixTime(ci), text, sizeof(text));
      NextLine(pc, text);
      snprintf(text, sizeof(text), "TS2: %8.3lf", ci->dRelativeTime);
      NextLine(pc, text);
    }
  }
  // Read from the stream itself, not from the chunk copy, so an error shows even when no chunk
  // could be copied.
  const int32_t error = in.stream->iErrorCode;
  if (error != 0) {
    DrawString(pc, SVX_ErrorCodeToString(error), in.layout.textLeft,
               in.layout.graphBottom - in.lineHeight);
  }
}

void PaintEventHistory(PaintContext& pc, int32_t /*x0*/, int32_t y0, int32_t /*w*/, int32_t h) {
  const PaintInput& in = *pc.in;
  if (in.table == nullptr || in.lineHeight <= 0) return;
  const SVX_SourceTable& t = *in.table;
  // Count and head as another process left them: at most the 64 entries, a head inside the ring.
  int32_t count = std::clamp(t.iEventCount, 0, SVX_EVENT_COUNT);
  // With too little height the oldest events drop out, since the start is counted back from the
  // head. A negative h gives no rows.
  count = std::min(count, std::max(h / in.lineHeight, 0));
  int32_t head = t.iEventHead;
  if (head < 0 || head >= SVX_EVENT_COUNT) head = 0;
  // The head is the slot after the newest record, so the walk runs from oldest to newest. With 64
  // slots, head 3 and count 5, i becomes -2, then 62, and slots 62, 63, 0, 1 and 2 are read.
  int32_t i = head - count;
  if (i < 0) i += SVX_EVENT_COUNT;
  int32_t y = y0;
  char text[96];
  for (int32_t n = 0; n < count; ++n) {
    if (i >= SVX_EVENT_COUNT) i = 0;
    // A record another process is writing is left out.
    SVX_EventEntry e;
    // i moves on for a skipped record too but y does not, so no blank row is left.
    if (!ReadEventRecord(t.events[i++], &e)) continue;
    // The whole line is cut to 80 characters.
    snprintf(text, 81, "%02d:%02d:%02d.%02d %.*s", e.time.wHour, e.time.wMinute, e.time.wSecond,
             e.time.wMilliseconds / 10, Bounded(e.szText, sizeof(e.szText) - 1), e.szText);
    DrawString(pc, text, 0, y);
    y += in.lineHeight;
  }
}

}  // namespace svx
