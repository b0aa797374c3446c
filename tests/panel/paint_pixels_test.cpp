// The panel painted with GDI into a memory bitmap, from a real stream in this process's shared
// memory: the pixels each display leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chunk_info.h"
#include "paint_win32.h"
#include "panel_state.h"
#include "process_state.h"
#include "source_table.h"
#include "support/process.h"

namespace svx {
namespace {

constexpr int32_t kWidth = 234, kHeight = 153;  // the client area of a 240 x 180 panel
constexpr double kPi = 3.141592653589793;

COLORREF Pixel(uint32_t bgrx) {
  return RGB((bgrx >> 16) & 255, (bgrx >> 8) & 255, bgrx & 255);
}

// A 32-bit top-down bitmap selected into a memory context.
class Bitmap {
 public:
  Bitmap() {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = kWidth;
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ =
        CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Bitmap() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool ok() const { return dc_ != nullptr && bits_ != nullptr; }
  void Paint() {
    memset(bits_, 0x5A, sizeof(uint32_t) * kWidth * kHeight);
    PaintPanelInto(dc_, kWidth, kHeight);
    GdiFlush();
  }
  COLORREF at(int x, int y) const { return Pixel(bits_[y * kWidth + x]); }
  // Pixels of colour c in the rectangle [x0, x1) x [y0, y1).
  int Count(int x0, int y0, int x1, int y1, COLORREF c) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += at(x, y) == c ? 1 : 0;
    }
    return n;
  }
  // Pixels of text ink (smoothed glyphs are grey at their edges) in the same kind of rectangle.
  int Ink(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const COLORREF c = at(x, y);
        n += GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128 ? 1 : 0;
      }
    }
    return n;
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0);

// A table of this process with two writers, "PIXA" carrying a full-scale 1 kHz sine at 48000 per
// second (one channel) and "PIXB" silent, and a reader on "PIXA".
class PaintPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::UsePrivateConfig(); }
  void SetUp() override {
    test::RemoveFile(test::IniPath());
    ASSERT_TRUE(LibraryAttach());
    a_ = SVX_OpenAudioOutput("PIXA", "sine", 48000.0, 1);
    b_ = SVX_OpenAudioOutput("PIXB", "silence", 48000.0, 1);
    ASSERT_GE(a_, 0);
    ASSERT_GE(b_, 0);
    ASSERT_GE(SVX_OpenAudioInput("PIXA", "Reader1", 0.0, nullptr, 1, 0, 0, nullptr), 0);
    std::vector<float> sine(4096);
    SVX_ChunkInfo ci;
    PrepareChunkInfo(&ci);
    ci.dSampleRate = 48000;
    int64_t t = 0;
    for (int block = 0; block < 5; ++block) {
      for (float& v : sine) v = static_cast<float>(std::sin(2 * kPi * 1000 * t++ / 48000));
      ASSERT_GE(SVX_WriteOutputSamplePoints(a_, sine.data(), 4096, 1, 0, &ci, nullptr), 0);
    }
    std::vector<float> zeros(4096, 0.0f);
    ASSERT_GE(SVX_WriteOutputSamplePoints(b_, zeros.data(), 4096, 1, 0, &ci, nullptr), 0);
    g_panel = ControlPanel{};
    g_panel.graphRight = kWidth - 5;
    g_panel.graphBottom = kHeight - 28;
    a_index_ = a_ / 256;
    b_index_ = b_ / 256;
    g_panel.selectedSource = a_index_;
    ASSERT_TRUE(bitmap_.ok());
  }
  void TearDown() override {
    LibraryDetach();
    test::RemoveFile(test::IniPath());
  }
  SVX_SourceEntry& entry(int i) { return g_process.table->entries[i]; }
  void Paint(int mode) {
    g_process.panelSettings.displayMode = mode;
    bitmap_.Paint();
  }
  // Width and height of the waveform and spectrum area with one channel.
  int32_t w() const { return g_panel.graphRight - 2 * 18 - 2; }
  int32_t h() const { return g_panel.graphBottom - g_panel.graphTop - 2; }
  // The rows of column x that are black, top first.
  std::vector<int> BlackRows(int x) const {
    std::vector<int> rows;
    for (int y = 0; y < h(); ++y) {
      if (bitmap_.at(x, y) == kBlack) rows.push_back(y);
    }
    return rows;
  }

  int32_t a_ = -1, b_ = -1, a_index_ = 0, b_index_ = 0;
  Bitmap bitmap_;
};

TEST_F(PaintPixels, WaveformStartsAtAnUpwardZeroCrossing) {
  Paint(kShowWaveform);
  const std::vector<int> first = BlackRows(0), later = BlackRows(6);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(later.empty());
  // Column 0 at the middle line, a few columns on clearly above it.
  EXPECT_GE(first.back(), h() / 2 - h() * 0.07);
  EXPECT_LE(first.front(), h() / 2 + 1);
  EXPECT_LT(later.back(), first.front());
  // The area is white but for grid and trace; the grid is light grey.
  EXPECT_GT(bitmap_.Count(0, 0, w(), h(), kWhite), w() * h() / 2);
  EXPECT_EQ(bitmap_.at(w() / 2 + 3, 0), RGB(204, 204, 204));
  // Outside the area the button face, below the bars too.
  EXPECT_EQ(bitmap_.at(kWidth - 1, kHeight - 1), GetSysColor(COLOR_BTNFACE));
}

TEST_F(PaintPixels, SpectrumPeakOfAFullScaleSine) {
  Paint(kShowSpectrum);
  int peak_x = -1, peak_y = h();
  for (int x = 0; x < w(); ++x) {
    const std::vector<int> rows = BlackRows(x);
    if (!rows.empty() && rows.front() < peak_y) {
      peak_x = x;
      peak_y = rows.front();
    }
  }
  EXPECT_NEAR(peak_x, 21.3 * w() / 512, 2.0);
  EXPECT_LE(peak_y, (h() - 1) * 1.5 / 120 + 1);
  EXPECT_EQ(bitmap_.at(w() / 2 + 3, (h() - 1) * 60 / 120), RGB(240, 240, 240));
}

TEST_F(PaintPixels, OverloadDrawsAFullRedBarAndTheBufferFillItsColour) {
  entry(a_index_).fPeak[0] = 1.5f;
  entry(a_index_).iShownFillLevel = 204;  // 80 %: (204, 68, 51)
  Paint(kShowWaveform);
  const int32_t bottom = g_panel.graphBottom;
  const int32_t x1 = g_panel.graphRight - 16;
  // The whole inside of the bar is red but for the text "150 %" over it; no white left.
  const int inside = (x1 + 15 - (x1 + 2)) * (bottom - 4);
  const int red = bitmap_.Count(x1 + 2, 4, x1 + 15, bottom, kRed);
  EXPECT_EQ(bitmap_.Count(x1 + 2, 4, x1 + 15, bottom, kWhite), 0);
  EXPECT_GT(red, inside * 2 / 3);
  EXPECT_GT(bitmap_.Ink(x1 + 2, 4, x1 + 15, bottom), 10);  // the texts
  EXPECT_EQ(bitmap_.Count(x1 + 2, 4, x1 + 15, 4 + (bottom - 4) / 4, kRed),
            (x1 + 15 - (x1 + 2)) * ((bottom - 4) / 4));  // no text near the top
  // The buffer-fill bar: white above 80 % of its height, its colour below.
  const int32_t xb = g_panel.graphRight - 2 * 18 - 2;
  const int32_t top = bottom - static_cast<int32_t>((bottom - 4) * 0.8);
  EXPECT_EQ(bitmap_.at(xb + 14, top - 3), kWhite);
  EXPECT_EQ(bitmap_.at(xb + 14, top + 3), RGB(204, 68, 51));
}

TEST_F(PaintPixels, ConnectionListDrawsTheSelectedStreamBold) {
  // Two lines of the same length: "Stream: PIXA, 48000.0 Hz" and "Stream: PIXB, 48000.0 Hz".
  const auto ink = [&](int line) {
    const int32_t lh = g_panel.lineHeight;
    const int32_t top = 4 + line * lh;
    return bitmap_.Ink(5, top, w(), top + lh);
  };
  ASSERT_LT(a_index_, b_index_);
  Paint(kShowConnections);
  const int32_t lh = g_panel.lineHeight;
  ASSERT_GT(lh, 8);
  const int bold_a = ink(0), reader = ink(1), normal_b = ink(2);
  EXPECT_GT(reader, 0);
  EXPECT_GT(bold_a, normal_b * 11 / 10);
  // The connector from the stream line down to the reader line's middle.
  EXPECT_EQ(bitmap_.at(9, 4 + lh + lh / 2 - 2), kBlack);
  EXPECT_EQ(bitmap_.at(12, 4 + lh + lh / 2), kBlack);

  g_panel.selectedSource = b_index_;
  Paint(kShowConnections);
  EXPECT_GT(ink(2), ink(0) * 11 / 10);
}

TEST_F(PaintPixels, EventHistoryHasNoBars) {
  Paint(kShowEventHistory);
  // The bars' white backgrounds and red fill are nowhere; the events ("Created ...") are there.
  EXPECT_EQ(bitmap_.Count(0, 0, kWidth, kHeight, kWhite), 0);
  EXPECT_EQ(bitmap_.Count(0, 0, kWidth, kHeight, kRed), 0);
  EXPECT_GT(bitmap_.Ink(0, 0, kWidth, g_panel.lineHeight), 20);
}

}  // namespace
}  // namespace svx
