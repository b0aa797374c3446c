// The panel's displays: what each DisplayMode draws where, from the shared table and this
// process's stream views, as a display list. No system calls here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display_list.h"
#include "sonvexa.h"

namespace svx {

struct PanelLayout {
  int32_t textLeft = 5, graphTop = 0, graphRight = 0, graphBottom = 0;
};

// What one paint reads. Everything behind the pointers is shared with other processes.
struct PaintInput {
  const SVX_SourceTable* table = nullptr;                // none: nothing is painted
  const SVX_StreamBuffer* views[SVX_SOURCE_COUNT] = {};  // this process's stream views
  int32_t selectedSource = 0;
  const SVX_SourceEntry* entry = nullptr;    // the selected entry
  const SVX_StreamBuffer* stream = nullptr;  // this process's view of its stream, or none
  int32_t displayMode = 0;
  PanelLayout layout;
  int32_t lineHeight = 8;  // height of "Q" in the normal font
  int32_t clientWidth = 0, clientHeight = 0;
};

// The paint context the displays draw into: the list and the drawing state of one paint.
struct PaintContext {
  DisplayList* list = nullptr;
  const PaintInput* in = nullptr;
  FontKind font = FontKind::kNormal;  // the font selected now
  bool transparent = false;           // background mode
  int32_t y = 4;                      // top of the next text line
  int32_t yLimit = 0;                 // no text line starts at or below it
};

// The whole paint: background, the display of the mode and the level bars.
void BuildPanel(const PaintInput& in, DisplayList* list);

void PaintConnections(PaintContext& pc);
void PaintChunkInfo(PaintContext& pc);
void PaintWaveform(PaintContext& pc, int32_t x0, int32_t y0, int32_t w, int32_t h);
void PaintSpectrum(PaintContext& pc, int32_t x0, int32_t y0, int32_t w, int32_t h);
void PaintEventHistory(PaintContext& pc, int32_t x0, int32_t y0, int32_t w, int32_t h);
void PaintLevelBars(PaintContext& pc);
void DrawLevelBar(PaintContext& pc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  Colour fillColour, Colour backColour, float percent, const char* label);

// Text with the current font and background mode.
void DrawString(PaintContext& pc, const char* text, int32_t x, int32_t y);
// Text with a font made for it: face, cell height, weight 400, rotated by angle degrees.
void DrawStringWithFont(PaintContext& pc, const char* face, int32_t height, const char* text,
                        int32_t x, int32_t y, int32_t angle);

// "TS1: yyyy-mm-dd hh:mm:ss.cc" of a Unix time in seconds.
void FormatTs1Line(double unixTime, char* text, size_t size);
// Fill colour of the buffer-fill bar for a fill of 0..255.
Colour BufferFillColour(int32_t v);

}  // namespace svx
