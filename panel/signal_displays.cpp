// Waveform and spectrum of the selected stream, read from this process's view of its ring through
// the ring-position rules; the channel count and write position are another process's values.
#include <cmath>

#include "displays.h"
#include "pixel_math.h"
#include "ring_position.h"
#include "shared_access.h"
#include "spectrum.h"
#include "stream_buffer.h"

namespace svx {
namespace {

constexpr Colour kWaveformGrid = Rgb(204, 204, 204);
constexpr Colour kSpectrumGrid = Rgb(240, 240, 240);

// Channels of a selected stream that can be drawn: a view, a chunk written, full scale above 0
// and a channel count that leaves a used ring. 0 when any of it is missing.
int32_t DrawableChannels(const PaintInput& in, bool range_ok) {
  if (in.stream == nullptr || in.entry == nullptr || NewestChunk(in.stream) == nullptr) return 0;
  if (!range_ok) return 0;
  const int32_t nc = in.entry->nChannelsPerSamplePoint;
  return UsedLength(nc) > 0 ? nc : 0;
}

void NotAvailable(PaintContext& pc, int32_t y0) {
  DrawString(pc, "Signal not available", 0, y0);
}

void VerticalGrid(DisplayList* list, int32_t x0, int32_t y0, int32_t w, int32_t h, Colour c) {
  for (int i = 0; i <= 10; ++i) {
    const int32_t x = x0 + (w - 1) * i / 10;
    list->Line({x, y0}, {x, y0 + h}, c);
  }
}

}  // namespace

void PaintWaveform(PaintContext& pc, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  const PaintInput& in = *pc.in;
  const float range = in.entry ? static_cast<float>(in.entry->dValueRange) : 0.0f;
  const int32_t nc = DrawableChannels(in, range > 0);
  if (nc == 0) {
    NotAvailable(pc, y0);
    return;
  }
  DisplayList* list = pc.list;
  list->Whiteness({x0, y0, x0 + w, y0 + h});
  for (int i = 0; i <= 10; ++i) {
    const int32_t y = y0 + (h - 1) * i / 10;
    list->Line({x0, y}, {x0 + w, y}, kWaveformGrid);
  }
  VerticalGrid(list, x0, y0, w, h, kWaveformGrid);
  if (w <= 0) return;

  const float* ring = in.stream->ring;
  const int32_t L = UsedLength(nc);
  const int32_t write = SafePosition(LoadAcquire(in.stream->iWriteIndex), nc, L);
  // 2 w points back from the write position, around the ring.
  const int64_t back = int64_t{2} * w * nc % L;
  const int32_t start = SafePosition(Distance(static_cast<int32_t>(back), write, L), nc, L);

  // Trigger: the steepest upward zero crossing among the first w points, the earlier on a tie.
  int32_t idx = start, best = start;
  float prev = ring[start], max_rise = 0;
  for (int32_t i = 0; i < w; ++i) {
    const float cur = ring[idx];
    if (!(prev > 0) && cur > 0 && cur - prev > max_rise) {
      best = idx;
      max_rise = cur - prev;
    }
    prev = cur;
    idx = Advance(idx, nc, L);
  }

  const float scale = (h * -0.5f) / range, mid = h * 0.5f;
  idx = best;
  for (int32_t i = 0; i < w; ++i) {
    const float v = ring[idx] * scale + mid;
    idx = Advance(idx, nc, L);
    const Point p{x0 + i, y0 + ClampedPixel(v, 0, h, h / 2)};
    if (i == 0) {
      list->MoveTo(p, kBlack);
    } else {
      list->LineTo(p);
    }
  }
}

void PaintSpectrum(PaintContext& pc, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  const PaintInput& in = *pc.in;
  const int32_t nc = DrawableChannels(in, in.entry && in.entry->dValueRange > 0);
  if (nc == 0) {
    NotAvailable(pc, y0);
    return;
  }
  DisplayList* list = pc.list;
  list->Whiteness({x0, y0, x0 + w, y0 + h});
  for (int level = 0; level >= -120; level -= 10) {
    const int32_t y = (h - 1) * level / -120;
    if (y >= 0 && y < h) list->Line({x0, y0 + y}, {x0 + w, y0 + y}, kSpectrumGrid);
  }
  VerticalGrid(list, x0, y0, w, h, kSpectrumGrid);

  double level[kSpectrumBins];
  StreamSpectrum(*in.stream, nc, in.entry->dValueRange, level);
  for (int k = 0; k < kSpectrumBins; ++k) {
    // A silent bin (minus infinity) lands on the bottom edge like any level below -120 dB.
    const Point p{x0 + static_cast<int32_t>(int64_t{2} * k * w / 1024),
                  y0 + ClampedPixel((h - 1) * level[k] / -120.0, 0, h, h)};
    if (k == 0) {
      list->MoveTo(p, kBlack);
    } else {
      list->LineTo(p);
    }
  }
}

}  // namespace svx
