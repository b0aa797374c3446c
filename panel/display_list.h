// What a paint of the panel draws, in order: filled rectangles, lines and texts with their
// colours and fonts. The displays fill it in portable code; the system's drawing layer executes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace svx {

// Colour as red | green << 8 | blue << 16, the order the Windows drawing calls take.
using Colour = uint32_t;
constexpr Colour Rgb(int r, int g, int b) {
  return static_cast<Colour>(r & 255) | static_cast<Colour>(g & 255) << 8 |
         static_cast<Colour>(b & 255) << 16;
}
// The system's button-face colour, which the drawing layer looks up.
inline constexpr Colour kButtonFace = 0xFF000000u;
inline constexpr Colour kBlack = Rgb(0, 0, 0);
inline constexpr Colour kWhite = Rgb(255, 255, 255);

struct Point {
  int32_t x, y;
  bool operator==(const Point&) const = default;
};

// Right and bottom edges exclusive.
struct Rect {
  int32_t left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

enum class FontKind : uint8_t {
  kNormal,     // "Arial", cell height 14, weight 400
  kBold,       // the same with weight 700
  kTemporary,  // a font made for one text: face, height, weight 400, escapement
};

enum class OpKind : uint8_t {
  kFill,       // rect filled with colour
  kWhiteness,  // rect cleared to white with a whiteness raster fill
  kPolyline,   // points[first .. first + count) joined with a 1-pixel solid pen of colour
  kText,       // text at (x, y)
};

struct DrawOp {
  OpKind kind = OpKind::kFill;
  Colour colour = kBlack;
  Rect rect = {};
  size_t first = 0, count = 0;
  int32_t x = 0, y = 0;
  FontKind font = FontKind::kNormal;
  const char* face = "Arial";  // kTemporary: a constant of the library
  int32_t height = 0;          // kTemporary: cell height
  int32_t angle = 0;           // kTemporary: degrees, counter-clockwise
  bool transparent = false;    // text background left as it is
  std::string text;
};

struct DisplayList {
  std::vector<DrawOp> ops;
  std::vector<Point> points;

  void Fill(const Rect& r, Colour c) {
    DrawOp op;
    op.kind = OpKind::kFill;
    op.rect = r;
    op.colour = c;
    ops.push_back(std::move(op));
  }
  void Whiteness(const Rect& r) {
    DrawOp op;
    op.kind = OpKind::kWhiteness;
    op.rect = r;
    op.colour = kWhite;
    ops.push_back(std::move(op));
  }
  // Starts a polyline; Extend adds points to the last one.
  void MoveTo(Point p, Colour c) {
    DrawOp op;
    op.kind = OpKind::kPolyline;
    op.colour = c;
    op.first = points.size();
    op.count = 1;
    points.push_back(p);
    ops.push_back(std::move(op));
  }
  void LineTo(Point p) {
    points.push_back(p);
    ++ops.back().count;
  }
  void Line(Point a, Point b, Colour c) {
    MoveTo(a, c);
    LineTo(b);
  }
};

}  // namespace svx
