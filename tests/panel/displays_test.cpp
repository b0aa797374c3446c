// What the displays draw where, from shared records held in the test's own memory; hostile values
// in every field that another process could have written.
#include "displays.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calendar.h"
#include "chunk_info.h"
#include "panel_state.h"

namespace svx {
namespace {

// Line height that the fixture hands to BuildPanel in `in_.lineHeight`; the expected y values
// below are computed from it, so text lines starting at y 4 fall at 4, 20, 36 and so on.
constexpr int32_t kLine = 16;
constexpr double kPi = 3.141592653589793;

// A table and one stream buffer, as a process with the panel open would have them mapped, and
// the panel's layout for a 234 x 153 client area.
class Displays : public ::testing::Test {
 protected:
  // Besides running before each test, this is called again inside loops over cases to start from
  // zeroed records. It has to replace the pointers in `in_` together with the records, since the
  // old ones are freed here.
  void SetUp() override {
    table_ = std::make_unique<SVX_SourceTable>();
    stream_ = std::make_unique<SVX_StreamBuffer>();
    // The zeroed value would name chunk 0 as written; -1 means that no chunk has been written yet.
    stream_->iNewestChunk = -1;
    in_.table = table_.get();
    in_.clientWidth = 234;
    in_.clientHeight = 153;
    in_.layout = {5, 0, 234 - 5, 153 - 28};
    in_.lineHeight = kLine;
    // Select takes the address of an entry, so the table must already exist.
    Select(0, true);
    SVX_SourceEntry& e = entry(0);
    strcpy(e.StreamID, "VLF");
    e.dSampleRate = 48000;
    e.nChannelsPerSamplePoint = 1;
    // Full scale for the traces. Left at 0, the waveform and spectrum would show "Signal not
    // available" instead.
    e.dValueRange = 1.0;
  }
  SVX_SourceEntry& entry(int i) { return table_->entries[i]; }
  // Selects entry i, with or without this process's view of its stream.
  void Select(int i, bool with_view) {
    // Views of an earlier selection are dropped first, because a source with a view is listed in
    // the connection list even without readers or a writer.
    for (auto& v : in_.views) v = nullptr;
    in_.selectedSource = i;
    in_.entry = &entry(i);
    in_.stream = with_view ? stream_.get() : nullptr;
    in_.views[i] = in_.stream;
  }
  // Makes segment 5 the newest chunk. The total of 2^32 + 12288 points needs more than 32 bits,
  // and the chunk info page is expected to show its low 32 bits, 12288.
  void AddChunk(uint32_t validity = SVX_CHUNK_VALID_SAMPLE_RATE) {
    SVX_ChunkInfo& ci = stream_->chunks[5];
    PrepareChunkInfo(&ci);
    ci.iValidity = validity;
    ci.nPointsInChunk = 4096;
    ci.nTotalPoints = (int64_t{1} << 32) + 12288;
    ci.dSampleRate = 48000;
    stream_->iNewestChunk = 5;
  }
  // A sine of `amplitude` at `hz` for 48000 points per second, newest point just before the
  // write position, channel 0 of nc.
  void WriteSine(double amplitude, double hz, int32_t nc = 1) {
    // The entry's channel count must match the interleaving written below, since the displays take
    // their step through the ring from it.
    entry(0).nChannelsPerSamplePoint = nc;
    const int32_t points = 20000;
    for (int32_t i = 0; i < points; ++i) {
      // Point i of channel 0 lies at i * nc; the other channels keep the zeros from SetUp.
      stream_->ring[i * nc] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / 48000));
    }
    // The write index counts floats, not points: 20000 points of 2 channels give 40000.
    stream_->iWriteIndex = points * nc;
    AddChunk();
  }
  // Builds into a fresh list each time, so nothing of an earlier mode is left in the result.
  DisplayList Paint(int mode) {
    in_.displayMode = mode;
    DisplayList list;
    BuildPanel(in_, &list);
    return list;
  }
  // Keeps the drawing order, so a comparison with a whole vector checks the order of the texts as
  // well as their content.
  static std::vector<std::string> Texts(const DisplayList& list) {
    std::vector<std::string> texts;
    for (const DrawOp& op : list.ops) {
      if (op.kind == OpKind::kText) texts.push_back(op.text);
    }
    return texts;
  }
  // Gives the first exact match or null. The pointer leads into `list`, so callers keep the list
  // in a variable for as long as they use the result.
  static const DrawOp* FindText(const DisplayList& list, const std::string& text) {
    for (const DrawOp& op : list.ops) {
      if (op.kind == OpKind::kText && op.text == text) return &op;
    }
    return nullptr;
  }
  // The longest polyline: the trace of a waveform or spectrum.
  static std::vector<Point> Trace(const DisplayList& list) {
    // The strict comparison keeps the first of equally long polylines. An op holds no points
    // itself: `first` and `count` mark its range in the list's shared point array.
    const DrawOp* best = nullptr;
    for (const DrawOp& op : list.ops) {
      if (op.kind == OpKind::kPolyline && (!best || op.count > best->count)) best = &op;
    }
    if (!best) return {};
    return {list.points.begin() + best->first, list.points.begin() + best->first + best->count};
  }
  // Width and height of the waveform and spectrum area for n channels.
  int32_t AreaWidth(int n) const { return in_.layout.graphRight - (n + 1) * 18 - 2; }
  // With the fixture's layout this is 125 - 0 - 2 = 123. The width above leaves 18 for each
  // channel bar and for the buffer bar: 229 - 2 * 18 - 2 = 191 for one channel, 173 for two.
  int32_t AreaHeight() const { return in_.layout.graphBottom - in_.layout.graphTop - 2; }

  // The records are owned here; `in_` merely borrows pointers to them.
  std::unique_ptr<SVX_SourceTable> table_;
  std::unique_ptr<SVX_StreamBuffer> stream_;
  PaintInput in_;
};

// Marks slot k as in use under `name`, which is copied unchecked and must fit the field with its
// terminator.
void UseSlot(SVX_SourceEntry& e, int k, const char* name) {
  e.SlotMirror[k].iSlotFlags = SVX_SLOT_IN_USE;
  strcpy(e.SlotMirror[k].szReaderName, name);
}

// ---- Connection list ---------------------------------------------------------------------------

TEST_F(Displays, ConnectionListShowsStreamsWithAViewAReaderOrAWriter) {
  // Entry 0 gets a writer, so its line has no "(closed)"; entry 2 further down has a reader but no
  // writer and gets that mark.
  entry(0).iOutputFlags = SVX_WRITER_OPEN;
  UseSlot(entry(0), 0, "Winamp");
  UseSlot(entry(0), 1, "");         // no name: not listed
  UseSlot(entry(0), 2, "\x80odd");  // starts with a byte of 128 or more: not listed
  strcpy(entry(0).SlotMirror[3].szReaderName, "gone");  // not in use
  UseSlot(entry(0), 16, "Spectrum Lab");
  strcpy(entry(1).StreamID, "Nobody");  // no view, no reader, no writer: not listed
  strcpy(entry(2).StreamID, "Old");
  // An exact tie at one decimal: 11025.25 is expected to be printed with the even digit, as
  // 11025.2.
  entry(2).dSampleRate = 11025.25;
  UseSlot(entry(2), 4, "late reader");  // writer gone, reader left: "(closed)"
  strcpy(table_->szStatusText, "Winamp: playing");

  const DisplayList list = Paint(kShowConnections);
  // The last four texts belong to the bars: percentage and label of the single channel ("vo"),
  // then those of the buffer fill ("bu").
  EXPECT_EQ(Texts(list),
            (std::vector<std::string>{"Stream: VLF, 48000.0 Hz", "R0: Winamp", "R16: Spectrum Lab",
                                      "Stream: Old, 11025.2 Hz (closed)", "R4: late reader",
                                      "Winamp: playing", "0 %", "vo", "0 %", "bu"}));
  const DrawOp* vlf = FindText(list, "Stream: VLF, 48000.0 Hz");
  EXPECT_EQ(vlf->font, FontKind::kBold);  // the selected source, with its reader lines
  EXPECT_EQ(FindText(list, "R16: Spectrum Lab")->font, FontKind::kBold);
  EXPECT_EQ(FindText(list, "R4: late reader")->font, FontKind::kNormal);
  EXPECT_EQ(vlf->x, 5);
  EXPECT_EQ(vlf->y, 4);
  EXPECT_EQ(FindText(list, "R0: Winamp")->x, 5 + 12);
  // Third line of the list: the stream at 4, R0 at 20, R16 at 36. Slot numbers leave no gaps in
  // the list.
  EXPECT_EQ(FindText(list, "R16: Spectrum Lab")->y, 4 + 2 * kLine);
  const DrawOp* status = FindText(list, "Winamp: playing");
  // The status line takes the bottom line of the graph area, 125 - 16 = 109.
  EXPECT_EQ(status->y, in_.layout.graphBottom - kLine);
  EXPECT_EQ(status->font, FontKind::kNormal);  // the font last selected

  // The connectors: from below the stream line down to each reader line's middle, then right.
  std::vector<std::vector<Point>> connectors;
  for (const DrawOp& op : list.ops) {
    // Three points identify a connector in this mode: start, corner and right end.
    if (op.kind == OpKind::kPolyline && op.count == 3) {
      connectors.emplace_back(list.points.begin() + op.first, list.points.begin() + op.first + 3);
    }
  }
  const int32_t y0 = 4 + kLine;
  // Two readers of VLF and one of Old. Readers that are not listed must not leave a connector
  // behind.
  ASSERT_EQ(connectors.size(), 3u);
  // With y0 = 20 this runs from (9, 20) down to (9, 28) and right to (15, 28).
  EXPECT_EQ(connectors[0], (std::vector<Point>{{9, y0}, {9, y0 + 8}, {15, y0 + 8}}));
  // The second connector continues from the first one's corner at y 28 down to 44, so that
  // together they look like one vertical line with branches.
  EXPECT_EQ(connectors[1],
            (std::vector<Point>{{9, y0 + 8}, {9, y0 + kLine + 8}, {15, y0 + kLine + 8}}));
}

// The first source alone has more readers than there is room for, so neither its last readers nor
// the second source may be drawn.
TEST_F(Displays, ConnectionListStopsAboveTheStatusLine) {
  entry(0).iOutputFlags = SVX_WRITER_OPEN;
  for (int k = 0; k < SVX_SLOT_COUNT; ++k) UseSlot(entry(0), k, "r");
  entry(1).iOutputFlags = SVX_WRITER_OPEN;
  const DisplayList list = Paint(kShowConnections);
  const int32_t y_limit = in_.layout.graphBottom - kLine;
  int lines = 0;
  for (const DrawOp& op : list.ops) {
    // The bars' texts use the temporary font and may lie lower down, so they are left out of the
    // count.
    if (op.kind == OpKind::kText && op.font != FontKind::kTemporary) {
      EXPECT_LT(op.y, y_limit) << op.text;
      ++lines;
    }
  }
  // Rounded up, because a line is drawn when its top is above the limit: (109 - 4 + 15) / 16 = 7
  // lines, at y 4 to 100. The next would start at 116.
  EXPECT_EQ(lines, (y_limit - 4 + kLine - 1) / kLine);
  // Entry 1 has an empty name and rate 0, so this is how its line would read.
  EXPECT_EQ(FindText(list, "Stream: , 0.0 Hz"), nullptr);
}

// Texts another process left without a terminator are cut at the end of their own field, never
// run on into the next one.
TEST_F(Displays, UnterminatedTextsEndWithTheirFields) {
  SVX_SourceEntry& e = entry(0);
  e.iOutputFlags = SVX_WRITER_OPEN;
  memset(e.StreamID, 'S', sizeof(e.StreamID));
  memset(e.Description, 'D', sizeof(e.Description));
  UseSlot(e, 0, "r");
  memset(e.SlotMirror[0].szReaderName, 'R', sizeof(e.SlotMirror[0].szReaderName));
  // The slot counts as in use but its name is empty, so it must not add a line.
  e.SlotMirror[1].iSlotFlags = 0x7FFFFFFF;  // in use, with junk in the other bits
  memset(table_->szStatusText, 'T', sizeof(table_->szStatusText));
  const std::string id(SVX_STREAM_ID_MAX, 'S');
  // One less than the field, as for the status text: the last byte is given up for the terminator.
  // The stream ID is cut at SVX_STREAM_ID_MAX instead.
  const std::string reader(sizeof(e.SlotMirror[0].szReaderName) - 1, 'R');
  const std::string status(sizeof(table_->szStatusText) - 1, 'T');
  EXPECT_EQ(Texts(Paint(kShowConnections)),
            (std::vector<std::string>{"Stream: " + id + ", 48000.0 Hz", "R0: " + reader, status,
                                      "0 %", "vo", "0 %", "bu"}));
  AddChunk();
  const std::vector<std::string> info = Texts(Paint(kShowChunkInfo));
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0], "Chunk-info from stream '" + id + "':");
}

// ---- Chunk info and the TS1 line ---------------------------------------------------------------

TEST(Ts1Line, ShowsUtcDateAndTimeAndTheClientsFallback) {
  // The cases include a time before 1970, which must be rounded down to its day, and 1e300, which
  // is finite but far beyond any day number. It gets the same all-zero text as NaN and the
  // infinities.
  const struct {
    double t;
    const char* text;
  } cases[] = {
      {1384092000, "TS1: 2013-11-10 14:00:00.00"}, {0, "TS1: 1970-01-01 00:00:00.00"},
      {3660.25, "TS1: 1970-01-01 01:01:00.25"},    {951868799.5, "TS1: 2000-02-29 23:59:59.50"},
      {-86400, "TS1: 1969-12-31 00:00:00.00"},     {NAN, "TS1: 0000-00-00 00:00:00.00"},
      {INFINITY, "TS1: 0000-00-00 00:00:00.00"},   {-INFINITY, "TS1: 0000-00-00 00:00:00.00"},
      {1e300, "TS1: 0000-00-00 00:00:00.00"},
  };
  for (const auto& c : cases) {
    char text[64];
    FormatTs1Line(c.t, text, sizeof(text));
    EXPECT_STREQ(text, c.text) << c.t;
  }
}

// The dates cover both sides of day 0 and the century rule: 2000 has a 29 February, 2100 has none,
// so 2100-02-28 is 36524 days after 2000-02-29.
TEST(Calendar, DayNumbersToDates) {
  const struct {
    int64_t days;
    int year, month, day;
  } cases[] = {{0, 1970, 1, 1},      {16019, 2013, 11, 10}, {-1, 1969, 12, 31},
               {11016, 2000, 2, 29}, {47540, 2100, 2, 28},  {-141427, 1582, 10, 15}};
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    DayNumberToDate(c.days, &y, &m, &d);
    // Packs each date into one number, such as 20131110, so that a single comparison covers year,
    // month and day.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day) << c.days;
  }
  int month = 0;
  // Null is allowed for the parts a caller does not need.
  DayNumberToDate(16019, nullptr, &month, nullptr);
  EXPECT_EQ(month, 11);
}

TEST_F(Displays, ChunkInfoPage) {
  struct Case {
    const char* name;
    bool view;
    uint32_t validity;  // 0xFFFFFFFF: no chunk written
    int32_t error;
    std::vector<std::string> lines;
  } cases[] = {
      {"no stream", false, 0, 0, {"No source selected"}},
      {"no chunk", true, 0xFFFFFFFFu, 0, {"Chunk-info from stream 'VLF':", "No info available"}},
      {"rate invalid, no time stamps",
       true,
       0,
       0,
       {"Chunk-info from stream 'VLF':", " 4096 S/chunk, total = 12288",
        " 48000.0 S/sec, invalid"}},
      {"uncalibrated",
       true,
       SVX_CHUNK_VALID_SAMPLE_RATE,
       0,
       {"Chunk-info from stream 'VLF':", " 4096 S/chunk, total = 12288",
        " 48000.0 S/sec, uncalibrated"}},
      {"time stamps and an error",
       true,
       SVX_CHUNK_VALID_SAMPLE_RATE | SVX_CHUNK_CALIBRATED_RATE | SVX_CHUNK_VALID_TIME,
       -20,
       {"Chunk-info from stream 'VLF':", " 4096 S/chunk, total = 12288",
        " 48000.0 S/sec, calibrated", "TS1: 2013-11-10 14:00:00.00", "TS2:   12.500",
        SVX_ErrorCodeToString(-20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh records for each case, or the chunk and error code of the previous one would still be
    // there.
    SetUp();
    Select(0, c.view);
    if (c.validity != 0xFFFFFFFFu) {
      AddChunk(c.validity);
      SVX_ChunkInfo& ci = stream_->chunks[5];
      // The time stamps are filled in for every case with a chunk, yet the TS lines may appear
      // only when the validity bits include SVX_CHUNK_VALID_TIME.
      SetUnixTime(&ci, 1384092000);
      ci.dRelativeTime = 12.5;
    }
    stream_->iErrorCode = c.error;
    const DisplayList list = Paint(kShowChunkInfo);
    std::vector<std::string> texts = Texts(list);
    texts.resize(texts.size() - 4);  // the bars' two texts each
    EXPECT_EQ(texts, c.lines);
    const DrawOp* first = FindText(list, c.lines[0]);
    EXPECT_EQ(first->y, 4);
    // The error text is not placed after the preceding line but at the bottom of the graph area,
    // at y 109.
    if (c.error != 0) {
      EXPECT_EQ(FindText(list, c.lines.back())->y, in_.layout.graphBottom - kLine);
    }
  }
}

// ---- Event history -----------------------------------------------------------------------------

TEST_F(Displays, EventHistoryShowsTheNewestThatFitOldestFirst) {
  // 65 events logged into the 64-entry ring: head at 1, all 64 valid.
  for (int n = 0; n < 65; ++n) {
    // Event 64 overwrites event 0 in slot 0, which leaves events 1 to 64 in the ring and slot 1 as
    // the oldest.
    SVX_EventEntry& e = table_->events[n % 64];
    snprintf(e.szText, sizeof(e.szText), "event %d", n);
    // Fields in SYSTEMTIME order: year, month, weekday, day, hour, minute, second, milliseconds.
    // The 123 ms are cut to hundredths, ".12", in the expected lines.
    e.time = {2013, 11, 0, 10, 14, static_cast<uint16_t>(n % 60), 7, 123};
  }
  table_->iEventHead = 1;
  table_->iEventCount = 64;
  in_.layout.graphBottom = 10 * kLine + 5;  // room for 10 lines
  std::vector<std::string> want;
  // The ten newest are 55 to 64. The minute is n % 60, so event 59 shows 14:59 and event 60 shows
  // 14:00.
  for (int n = 55; n < 65; ++n) {
    char line[96];
    snprintf(line, sizeof(line), "14:%02d:07.12 event %d", n % 60, n);
    want.push_back(line);
  }
  const DisplayList list = Paint(kShowEventHistory);
  EXPECT_EQ(Texts(list), want);  // and no level bars
  // The newest event is at the bottom, y 144, and the oldest shown at y 0; this page has no top
  // margin of 4.
  EXPECT_EQ(FindText(list, want[9])->y, 9 * kLine);
  EXPECT_EQ(FindText(list, want[0])->x, 0);
}

TEST_F(Displays, EventHistoryBoundsCountHeadAndTexts) {
  for (SVX_EventEntry& e : table_->events) {
    memset(e.szText, 'x', sizeof(e.szText));  // no terminator anywhere
    e.time = {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
  }
  // The line count is the smallest of the valid count, the 64 entries and the room: 125 / 16 = 7
  // in the first case, while a line height of 1 has room for 125 and gives 64. A line height of
  // zero or less draws nothing.
  const struct {
    int32_t head, count, line_height;
    size_t lines;
  } cases[] = {
      {1, 1000, kLine, 7}, {-5, 3, kLine, 3}, {999, 5, kLine, 5}, {INT32_MIN, INT32_MAX, 1, 64},
      {0, -7, kLine, 0},   {10, 10, 0, 0},    {10, 10, -16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    table_->iEventHead = c.head;
    table_->iEventCount = c.count;
    in_.lineHeight = c.line_height;
    const std::vector<std::string> texts = Texts(Paint(kShowEventHistory));
    EXPECT_EQ(texts.size(), c.lines);
    // Texts returns whole lines, so the 80 characters include the time in front of the event's
    // text.
    for (const std::string& t : texts) EXPECT_EQ(t.size(), 80u);
  }
}

// ---- Level bars --------------------------------------------------------------------------------

TEST_F(Displays, LevelBarsGeometryAndColours) {
  // Two channels are labelled "vl" and "vr"; a single one gets "vo".
  entry(0).nChannelsPerSamplePoint = 2;
  entry(0).fPeak[0] = 1.5f;
  entry(0).fPeak[1] = 0.5f;
  entry(0).iShownFillLevel = 255;
  const DisplayList list = Paint(kShowConnections);
  std::vector<const DrawOp*> fills;
  for (const DrawOp& op : list.ops) {
    if (op.kind == OpKind::kFill) fills.push_back(&op);
  }
  const int32_t right = in_.layout.graphRight, bottom = in_.layout.graphBottom;
  // Index 0 is the background; after it come pairs of back and fill: 1 and 2 for channel 0, 3 and
  // 4 for channel 1, 5 and 6 for the buffer.
  ASSERT_EQ(fills.size(), 1u + 3 * 2);  // the background, then back and fill of each bar
  // Channel 0, level 1.5: full and red; its back rectangle is empty.
  const int32_t x0 = right - 32;
  // Its bottom, 3, lies above its top, 4: the back rectangle ends one row above the fill, and the
  // fill starts at 4 here.
  EXPECT_EQ(fills[1]->rect, (Rect{x0 + 2, 4, x0 + 15, 3}));
  EXPECT_EQ(fills[2]->rect, (Rect{x0 + 2, 4, x0 + 15, bottom}));
  EXPECT_EQ(fills[2]->colour, Rgb(255, 0, 0));
  // Channel 1, level 0.5: half, green, on white.
  const int32_t x1 = right - 16, top = bottom - (bottom - 4) / 2;
  // With bottom 125, half of the 121 rows is 60, so the fill starts at 65 and the white back ends
  // at 64.
  EXPECT_EQ(fills[3]->rect, (Rect{x1 + 2, 4, x1 + 15, top - 1}));
  EXPECT_EQ(fills[3]->colour, kWhite);
  EXPECT_EQ(fills[4]->rect, (Rect{x1 + 2, top, x1 + 15, bottom}));
  EXPECT_EQ(fills[4]->colour, Rgb(0, 255, 0));
  // Buffer fill at the display area's right edge.
  const int32_t xb = right - 3 * 18 - 2;
  // The bar starts at 229 - 54 - 2 = 173, which equals AreaWidth(2), so the trace area and the bar
  // meet without overlapping.
  EXPECT_EQ(fills[6]->rect, (Rect{xb + 2, 4, xb + 15, bottom}));
  EXPECT_EQ(fills[6]->colour, Rgb(255, 0, 0));

  // The bar stops at full height, but the text still gives the real level, 150 %.
  const DrawOp* full = FindText(list, "150 %");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->angle, 90);
  EXPECT_EQ(full->x, x0 + 2);
  EXPECT_EQ(full->y, bottom - 16);
  EXPECT_TRUE(full->transparent);
  EXPECT_EQ(FindText(list, "vl")->x, x0 + 4);
  EXPECT_EQ(FindText(list, "vl")->angle, 0);
  EXPECT_NE(FindText(list, "vr"), nullptr);
  EXPECT_NE(FindText(list, "50 %"), nullptr);
  EXPECT_NE(FindText(list, "100 %"), nullptr);
  EXPECT_NE(FindText(list, "bu"), nullptr);
}

// Below 127 the colour is constant. From there red equals the value and blue is 255 minus it,
// while green falls to 0: 200 gives red 200 and blue 55.
TEST(LevelBars, BufferFillColours) {
  const struct {
    int32_t v;
    Colour c;
  } cases[] = {{0, Rgb(127, 170, 255)},
               {126, Rgb(127, 170, 255)},
               {127, Rgb(127, 171, 128)},
               {200, Rgb(200, 74, 55)},
               {255, Rgb(255, 0, 0)}};
  for (const auto& c : cases) EXPECT_EQ(BufferFillColour(c.v), c.c) << c.v;
}

// Channel counts are limited to 0 to 4 and the buffer bar is always added, so 99 channels give 5
// bars and -3 give 1. NaN shows as 0 %, and infinite peaks stop at the ends of the int32_t range.
TEST_F(Displays, LevelBarsTakeHostilePeaksAndChannelCounts) {
  const struct {
    int32_t channels;
    float peak;
    size_t bars;
    const char* text;
  } cases[] = {
      {1, NAN, 2, "0 %"},
      {1, INFINITY, 2, "2147483647 %"},
      {4, -INFINITY, 5, "-2147483648 %"},
      {1, -0.5f, 2, "-50 %"},
      {0, 1.0f, 1, nullptr},
      {-3, 1.0f, 1, nullptr},
      {99, 0.25f, 5, "25 %"},
      {INT32_MIN, 1.0f, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    entry(0).nChannelsPerSamplePoint = c.channels;
    for (float& p : entry(0).fPeak) p = c.peak;
    // The fill level is driven to both extremes as well, the lowest value for the negative channel
    // counts and the highest for the rest.
    entry(0).iShownFillLevel = c.channels < 0 ? INT32_MIN : INT32_MAX;
    const DisplayList list = Paint(kShowConnections);
    size_t labels = 0;
    for (const DrawOp& op : list.ops) {
      // Each bar has one upright label; its percentage is turned by 90 degrees and so is not
      // counted.
      if (op.kind == OpKind::kText && op.angle == 0 && op.font == FontKind::kTemporary) ++labels;
    }
    EXPECT_EQ(labels, c.bars);
    if (c.text) {
      EXPECT_NE(FindText(list, c.text), nullptr);
    }
  }
}

// ---- Waveform and spectrum ---------------------------------------------------------------------

TEST_F(Displays, WaveformStartsAtAnUpwardZeroCrossing) {
  // Two channels, so the trace has to step over the silent second one. A period is 48000 / 1000 =
  // 48 points.
  WriteSine(1.0, 1000, 2);
  const DisplayList list = Paint(kShowWaveform);
  const int32_t w = AreaWidth(2), h = AreaHeight();
  const std::vector<Point> trace = Trace(list);
  ASSERT_EQ(trace.size(), static_cast<size_t>(w));
  // One point for each pixel column, starting at 0.
  for (int32_t i = 0; i < w; ++i) ASSERT_EQ(trace[i].x, i);
  // Just above the middle line, rising: 1 kHz at 48000 per second rises 0.13 of full scale a point.
  EXPECT_GE(trace[0].y, h / 2 - h * 0.07);
  // y grows downwards: with h = 123 the first point must lie between about 52 and the middle row,
  // 61.
  EXPECT_LE(trace[0].y, h / 2);
  // Six points are an eighth of a period, where the sine has risen to about 0.7 of full scale.
  EXPECT_LT(trace[6].y, trace[0].y);
  // Full scale reaches the edges: the peaks of a whole period lie on the top row.
  int32_t top = h;
  // Any 48 consecutive points contain a peak, so the exact starting phase does not matter.
  for (int i = 0; i < 48; ++i) top = std::min(top, trace[i].y);
  EXPECT_LE(top, 1);
  // The grid: 11 lines each way, at (h - 1) i / 10 and (w - 1) i / 10.
  int grid = 0;
  for (const DrawOp& op : list.ops) {
    if (op.kind == OpKind::kPolyline && op.colour == Rgb(204, 204, 204)) ++grid;
  }
  EXPECT_EQ(grid, 22);
}

TEST_F(Displays, SpectrumPeakOfAFullScaleSine) {
  WriteSine(1.0, 1000);
  const DisplayList list = Paint(kShowSpectrum);
  const int32_t w = AreaWidth(1), h = AreaHeight();
  const std::vector<Point> trace = Trace(list);
  // There are 512 points for a width of 191, so several neighbouring points share a column.
  ASSERT_EQ(trace.size(), 512u);
  Point peak = trace[0];
  for (const Point& p : trace) {
    if (p.y < peak.y) peak = p;
  }
  // 512 bins span 0 to 24000 Hz, 46.875 Hz each, which puts 1000 Hz at bin 21.3. Scaled to the
  // width that is 21.3 * 191 / 512, about x = 8.
  EXPECT_NEAR(peak.x, 21.3 * w / 512, 1.5);
  // The height covers a range of 120 and the peak may be at most 1.5 below its top, here about 1.5
  // rows.
  EXPECT_LE(peak.y, (h - 1) * 1.5 / 120);
}

// A silent stream: every bin drawn on the bottom edge.
TEST_F(Displays, SpectrumOfSilenceLiesOnTheBottomEdge) {
  // Amplitude 0 still writes a chunk, so the spectrum is drawn rather than reported as
  // unavailable, and its zero magnitudes must end up at a finite y.
  WriteSine(0.0, 1000);
  const std::vector<Point> trace = Trace(Paint(kShowSpectrum));
  ASSERT_EQ(trace.size(), 512u);
  for (const Point& p : trace) ASSERT_EQ(p.y, AreaHeight());
}

// Each case breaks one precondition and keeps the others met, so a check that is dropped shows up
// under its own name. NaN needs care, as any ordered comparison with it is false.
TEST_F(Displays, StreamDisplaysNeedAStreamAChunkAFullScaleAndChannels) {
  const struct {
    const char* name;
    bool view, chunk;
    double range;
    int32_t channels;
  } cases[] = {
      {"no view", false, true, 1.0, 1},
      {"no chunk", true, false, 1.0, 1},
      {"range 0", true, true, 0.0, 1},
      {"range NaN", true, true, NAN, 1},
      {"range negative", true, true, -1.0, 1},
      {"no channels", true, true, 1.0, 0},
      {"negative channels", true, true, 1.0, -2},
      {"more channels than the ring holds", true, true, 1.0, SVX_RING_FLOATS + 1},
      {"lowest channel count", true, true, 1.0, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Select(0, c.view);
    if (c.chunk) AddChunk();
    entry(0).dValueRange = c.range;
    entry(0).nChannelsPerSamplePoint = c.channels;
    for (int mode : {kShowWaveform, kShowSpectrum}) {
      const DisplayList list = Paint(mode);
      const DrawOp* text = FindText(list, "Signal not available");
      ASSERT_NE(text, nullptr) << mode;
      EXPECT_EQ(text->x, 0);
      EXPECT_EQ(text->y, 0);
      // A real trace has a point per column or 512 of them, so fewer than 4 in the longest
      // polyline means that none was drawn.
      EXPECT_TRUE(Trace(list).size() < 4) << mode;
    }
  }
}

// Random bytes in every shared field, as a broken or hostile process might leave them: every
// display stays inside the records, draws inside the client area and bounds every text.
TEST_F(Displays, HostileSharedValuesInEveryDisplay) {
  // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
  std::mt19937 rng(11);
  auto scribble = [&](void* p, size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(rng());
  };
  const int32_t positions[] = {-1, 0, 1, 262143, 262144, INT32_MAX, INT32_MIN, 131071};
  const int32_t channels[] = {1, 2, 3, 4, 5, 7, 1000, 262144, 262143, 131073};
  for (int round = 0; round < 40; ++round) {
    scribble(table_.get(), sizeof(SVX_SourceTable));
    scribble(stream_.get(), sizeof(SVX_StreamBuffer));
    // Half the rounds with values that pass the preconditions, so the traces are drawn.
    if (round % 2 == 0) {
      entry(0).nChannelsPerSamplePoint = channels[round / 2 % 10];
      entry(0).dValueRange = 1.0;
      stream_->iNewestChunk = round % SVX_SEGMENT_COUNT;
    }
    stream_->iWriteIndex = positions[round % 8];
    // The bytes are scribbled into the shared records alone. `in_` belongs to the panel's own
    // process, so its pointers stay valid.
    Select(round % SVX_SOURCE_COUNT, true);
    // A second view lets the connection list meet a source that is viewed but not selected.
    in_.views[(round + 3) % SVX_SOURCE_COUNT] = stream_.get();
    // Modes -1 and 5 lie just outside the range 0 to 4, so an unknown mode must be drawn without
    // harm too.
    for (int mode = -1; mode <= 5; ++mode) {
      SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode);
      const DisplayList list = Paint(mode);
      for (const DrawOp& op : list.ops) {
        if (op.kind == OpKind::kText) {
          ASSERT_LE(op.text.size(), 255u);
        }
      }
      for (const Point& p : list.points) {
        // The right and bottom edges are included: a point may lie at x = 234 or y = 153.
        ASSERT_TRUE(p.x >= 0 && p.x <= in_.clientWidth && p.y >= 0 && p.y <= in_.clientHeight)
            << p.x << "," << p.y;
      }
    }
  }
}

// The entry and stream pointers are still set here, so the missing table alone must be enough to
// draw nothing, not even the background.
TEST_F(Displays, NothingWithoutATable) {
  in_.table = nullptr;
  for (int mode = 0; mode <= 4; ++mode) EXPECT_TRUE(Paint(mode).ops.empty());
}

}  // namespace
}  // namespace svx
