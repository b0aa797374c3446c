// The column of level bars beside the display area: one per channel and the buffer fill.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "displays.h"
#include "pixel_math.h"

namespace svx {

// Below 127 the colour is a constant light blue. From there red rises while green and blue fall:
// 127 gives (127, 171, 128) and 255 gives (255, 0, 0). Callers keep v within 0..255, since Rgb
// masks each part to eight bits.
Colour BufferFillColour(int32_t v) {
  if (v < 127) return Rgb(127, 170, 255);
  return Rgb(v, 340 - (4 * v) / 3, 255 - v);
}

void DrawLevelBar(PaintContext& pc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  Colour fillColour, Colour backColour, float percent, const char* label) {
  float p = percent >= 0 ? percent : 0;  // NaN too
  p = std::min(p, 100.0f);
  // Four rows stay free at the top. With y1 = 0, y2 = 104 and 50 percent, fill is 50 and top is
  // 54: background covers rows 4 to 52, the level rows 54 to 103, and row 53 between them is left
  // unpainted.
  const int32_t fill = static_cast<int32_t>((y2 - y1 - 4) * p * 0.01);
  const int32_t top = std::clamp(y2 - fill, y1, y2);
  pc.list->Fill({x1 + 2, y1 + 4, x2 - 2, top - 1}, backColour);
  pc.list->Fill({x1 + 2, top, x2 - 2, y2}, fillColour);
  const bool was_transparent = pc.transparent;
  pc.transparent = true;
  // The value as passed, so that a level above full scale reads above 100.
  char text[24];
  snprintf(text, sizeof(text), "%d %%", static_cast<int>(SaturatedInt(percent)));
  DrawStringWithFont(pc, "Arial", 12, text, x1 + 2, y2 - 16, 90);
  if (label != nullptr) DrawStringWithFont(pc, "Arial", 12, label, x1 + 4, y2 - 12, 0);
  pc.transparent = was_transparent;
}

void PaintLevelBars(PaintContext& pc) {
  const PaintInput& in = *pc.in;
  if (in.entry == nullptr) return;
  const SVX_SourceEntry& e = *in.entry;
  const PanelLayout& l = in.layout;
  const int32_t n = std::clamp(e.nChannelsPerSamplePoint, 0, 4);
  for (int32_t c = 0; c < n; ++c) {
    // Channel bars sit 16 apart, ending at graphRight: for two channels and graphRight 300 they
    // start at 268 and 284, the buffer bar at 244.
    const int32_t x1 = l.graphRight - 16 * n + 16 * c;
    const float level = e.fPeak[c];
    const char* label = n == 1 ? "vo" : c == 0 ? "vl" : "vr";
    DrawLevelBar(pc, x1, l.graphTop, x1 + 17, l.graphBottom,
                 level > 0.7f ? Rgb(255, 0, 0) : Rgb(0, 255, 0), kWhite, level * 100, label);
  }
  const int32_t x1 = l.graphRight - (n + 1) * 18 - 2;
  const int32_t v = std::clamp(e.iShownFillLevel, 0, 255);
  DrawLevelBar(pc, x1, l.graphTop, x1 + 17, l.graphBottom, BufferFillColour(v), kWhite,
               static_cast<float>(v) * 100 / 255, "bu");
}

}  // namespace svx
