// Executes the panel's display list with GDI. Every object made here is deleted before the paint
// returns.
#include "paint_win32.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "displays.h"
#include "panel_state.h"
#include "process_state.h"
#include "stream_look.h"

namespace svx {
namespace {

// kButtonFace has its top byte set, which Rgb never produces, so the marker cannot collide with a
// real colour. Other values already have COLORREF's byte order.
COLORREF ToColorRef(Colour c) {
  return c == kButtonFace ? GetSysColor(COLOR_BTNFACE) : static_cast<COLORREF>(c);
}

// A positive lfHeight asks for cell height, and lfEscapement counts tenths of a degree, so an
// angle of 90 becomes 900. The caller owns the returned font and must delete it.
HFONT MakeFont(const char* face, int32_t height, int32_t weight, int32_t angle) {
  LOGFONTA lf = {};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfEscapement = angle * 10;
  lf.lfCharSet = ANSI_CHARSET;
  lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

// The pens of one paint, one per colour.
class Pens {
 public:
  ~Pens() {
    for (auto& p : pens_) DeleteObject(p.second);
  }
  // The pen stays owned by this object, so callers must not delete it. A linear search finds a
  // colour already used in this paint.
  HPEN Get(Colour c) {
    for (auto& p : pens_) {
      if (p.first == c) return p.second;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, ToColorRef(c));
    pens_.emplace_back(c, pen);
    return pen;
  }

 private:
  std::vector<std::pair<Colour, HPEN>> pens_;
};

// Runs the operations in list order, so later ones cover earlier ones. The two fonts belong to the
// caller, and one of them may still be selected on return.
void Execute(HDC dc, const DisplayList& list, HFONT normal, HFONT bold) {
  Pens pens;
  HGDIOBJ old_pen = GetCurrentObject(dc, OBJ_PEN);
  for (const DrawOp& op : list.ops) {
    const Rect& r = op.rect;
    switch (op.kind) {
      case OpKind::kFill: {
        // Empty rectangles are normal input: the background of a level bar at 100 percent has its
        // bottom above its top.
        if (r.right <= r.left || r.bottom <= r.top) break;
        RECT rc = {r.left, r.top, r.right, r.bottom};
        HBRUSH brush = CreateSolidBrush(ToColorRef(op.colour));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        break;
      }
      case OpKind::kWhiteness:
        // A negative extent would fill to the other side of the origin.
        if (r.right > r.left && r.bottom > r.top) {
          PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, WHITENESS);
        }
        break;
      case OpKind::kPolyline: {
        SelectObject(dc, pens.Get(op.colour));
        const Point* p = list.points.data() + op.first;
        MoveToEx(dc, p[0].x, p[0].y, nullptr);
        // GDI's LineTo leaves out the end pixel, and a polyline of one point draws nothing.
        for (size_t i = 1; i < op.count; ++i) LineTo(dc, p[i].x, p[i].y);
        break;
      }
      case OpKind::kText: {
        const int old_mode = SetBkMode(dc, op.transparent ? TRANSPARENT : OPAQUE);
        HFONT temporary = nullptr;
        HGDIOBJ old_font = nullptr;
        if (op.font == FontKind::kTemporary) {
          temporary = MakeFont(op.face, op.height, FW_NORMAL, op.angle);
          old_font = SelectObject(dc, temporary);
        } else {
          SelectObject(dc, op.font == FontKind::kBold ? bold : normal);
        }
        TextOutA(dc, op.x, op.y, op.text.c_str(), static_cast<int>(op.text.size()));
        if (temporary != nullptr) {
          // The temporary font has to leave the device context before it is deleted.
          SelectObject(dc, old_font);
          DeleteObject(temporary);
        }
        SetBkMode(dc, old_mode);
        break;
      }
    }
  }
  // Must come before pens is destroyed at the closing brace, because a pen still selected into a
  // device context cannot be properly deleted.
  SelectObject(dc, old_pen);
}

}  // namespace

int32_t PaintPanelInto(void* hdc, int32_t w, int32_t h) {
  if (g_process.table == nullptr) return 0;
  HDC dc = static_cast<HDC>(hdc);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  HFONT normal = MakeFont("Arial", 14, FW_NORMAL, 0);
  HFONT bold = MakeFont("Arial", 14, FW_BOLD, 0);
  HGDIOBJ old_font = SelectObject(dc, normal);
  SIZE q = {};
  // Measured while the normal font is selected, and before BuildPanel, which receives the height
  // through in.lineHeight.
  GetTextExtentPoint32A(dc, "Q", 1, &q);
  g_panel.lineHeight = q.cy;
  SetBkMode(dc, OPAQUE);
  SetTextAlign(dc, TA_LEFT | TA_TOP);

  // The views are taken, and used, inside one look at the streams.
  StreamLook look;
  PaintInput in;
  in.table = g_process.table;
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) in.views[i] = look.View(i);
  in.entry = &SelectedEntry();
  in.stream = look.View(g_panel.selectedSource);
  in.selectedSource = g_panel.selectedSource;
  in.displayMode = g_process.panelSettings.displayMode;
  in.layout = {g_panel.textLeft, g_panel.graphTop, g_panel.graphRight, g_panel.graphBottom};
  in.lineHeight = g_panel.lineHeight;
  in.clientWidth = w;
  in.clientHeight = h;
  DisplayList list;
  BuildPanel(in, &list);
  Execute(dc, list, normal, bold);

  // Deselects whichever font Execute left behind, so that both can be deleted.
  SelectObject(dc, old_font);
  DeleteObject(normal);
  DeleteObject(bold);
  return 0;
}

// BeginPaint and EndPaint run even when there is no table to show: they validate the update
// region, without which Windows would keep sending WM_PAINT. The size passed on is the whole
// client area, not just the invalid part.
int32_t PaintPanel(void* window) {
  HWND hwnd = static_cast<HWND>(window);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc != nullptr) {
    RECT rc = {};
    GetClientRect(hwnd, &rc);
    PaintPanelInto(dc, rc.right - rc.left, rc.bottom - rc.top);
  }
  EndPaint(hwnd, &ps);
  return 0;
}

}  // namespace svx
