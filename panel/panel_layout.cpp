// The whole paint of the panel and the two text primitives.
#include <algorithm>

#include "displays.h"
#include "panel_state.h"

namespace svx {

// Appends an operation to the display list instead of drawing at once. The font and transparency
// are taken from the context at this moment, so later changes to pc don't affect text already
// recorded.
void DrawString(PaintContext& pc, const char* text, int32_t x, int32_t y) {
  DrawOp op;
  op.kind = OpKind::kText;
  op.x = x;
  op.y = y;
  op.font = pc.font;
  op.transparent = pc.transparent;
  op.text = text;
  pc.list->ops.push_back(std::move(op));
}

// Ignores pc.font: the kTemporary kind goes with the face, height and angle carried in the
// operation itself.
void DrawStringWithFont(PaintContext& pc, const char* face, int32_t height, const char* text,
                        int32_t x, int32_t y, int32_t angle) {
  DrawOp op;
  op.kind = OpKind::kText;
  op.x = x;
  op.y = y;
  op.font = FontKind::kTemporary;
  op.face = face;
  op.height = height;
  op.angle = angle;
  op.transparent = pc.transparent;
  op.text = text;
  pc.list->ops.push_back(std::move(op));
}

void BuildPanel(const PaintInput& in, DisplayList* list) {
  // Without a table the list stays untouched, not even the background is recorded.
  if (in.table == nullptr) return;
  PaintContext pc;
  pc.list = list;
  pc.in = &in;
  const PanelLayout& l = in.layout;
  // Channels of the selected entry as another process left them: 0 to 4 bars.
  const int32_t n = in.entry ? std::clamp(in.entry->nChannelsPerSamplePoint, 0, 4) : 0;
  const bool bars = in.displayMode != kShowEventHistory;
  // Room for the bars grows with the channel count: n = 2 takes 3 * 18 + 2 = 56 pixels, so a
  // graphRight of 229 leaves w = 173.
  const int32_t w = bars ? l.graphRight - (n + 1) * 18 - 2 : l.graphRight;
  const int32_t h = bars ? l.graphBottom - l.graphTop - 2 : l.graphBottom;
  list->Fill({0, 0, in.clientWidth, in.clientHeight}, kButtonFace);
  // Lowest y at which a text line of lineHeight still ends at graphBottom.
  pc.yLimit = l.graphBottom - in.lineHeight;
  switch (in.displayMode) {
    case kShowConnections:
      PaintConnections(pc);
      break;
    case kShowChunkInfo:
      PaintChunkInfo(pc);
      break;
    case kShowWaveform:
      PaintWaveform(pc, 0, l.graphTop, w, h);
      break;
    case kShowSpectrum:
      PaintSpectrum(pc, 0, l.graphTop, w, h);
      break;
    case kShowEventHistory:
      PaintEventHistory(pc, 0, l.graphTop, w, h);
      break;
    default:  // a mode from an edited INI file: only the bars
      break;
  }
  if (bars) PaintLevelBars(pc);
}

}  // namespace svx
