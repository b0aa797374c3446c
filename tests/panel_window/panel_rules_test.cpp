// The panel's portable rules on this process's real table: the refresh check, the title, the
// typed tone frequency, the position kept at close, the settings in the INI file, the About
// text, the one message box and the choice of the stream shown.
#include "panel_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core_fixture.h"
#include "panel_state.h"
#include "source_table.h"
#include "support/process.h"
#include "svx_version.h"

namespace svx::test {
namespace {

// Each test starts with a fresh global panel. Levels, shown mode and selection are kept in g_panel
// between calls, so without the reset a result here would depend on which test ran before.
class PanelRulesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_panel = ControlPanel();
  }
};

TEST_F(PanelRulesTest, RefreshCheckRepaintsOnlyForWhatIsShown) {
  ControlPanel& p = g_panel;
  // A reference into the real table, not a copy, so what RefreshCheck stores in the entry can be
  // read back through e.
  SVX_SourceEntry& e = entry(0);
  e.nChannelsPerSamplePoint = 2;
  // The first tick after load sets the title; the same state again needs nothing.
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshRepaint | kRefreshRetitle);
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshNothing);

  // With two channels, indexes 0 and 1 are shown. The new level is also stored in lastLevels,
  // which is what makes the next identical call return nothing.
  e.fPeak[1] = 0.25f;  // a shown channel
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshRepaint);
  EXPECT_EQ(p.lastLevels[1], 0.25f);
  e.fPeak[3] = 0.5f;  // beyond the entry's channels: not shown
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshNothing);

  e.iFillLevel = 77;
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshRepaint);
  EXPECT_EQ(e.iShownFillLevel, 77) << "the shown level lives in the shared entry";
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshNothing);

  // The bumped count asks for a repaint but not a new title, because the mode is still 0. Going
  // from mode 0 to 2 on the next call asks for both.
  BumpChangeCount();
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 0), kRefreshRepaint);
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 2), kRefreshRepaint | kRefreshRetitle);
  EXPECT_EQ(RefreshCheck(&p, e, &e, table(), 2), kRefreshNothing);

  // A hostile channel count compares four levels at most; without a table no change count.
  e.nChannelsPerSamplePoint = 1 << 30;
  // Index 3 is the last of the four levels, so a change there must still be noticed under the huge
  // count.
  e.fPeak[3] = 0.75f;
  EXPECT_EQ(RefreshCheck(&p, e, &e, nullptr, 2), kRefreshRepaint);
  e.nChannelsPerSamplePoint = -5;
  e.fPeak[0] = 0.9f;
  // Two changes are pending here: a new level in channel 0 and a new change count. The negative
  // channel count hides the first and the null table the second, so nothing is due.
  BumpChangeCount();
  EXPECT_EQ(RefreshCheck(&p, e, &e, nullptr, 2), kRefreshNothing);
}

TEST_F(PanelRulesTest, TitleByDisplayMode) {
  // A copy, so overwriting the stream ID below leaves the shared table alone.
  SVX_SourceEntry e = entry(0);
  CopyText(e.StreamID, "VLF", SVX_STREAM_ID_MAX);
  const struct {
    int32_t mode;
    const char* title;
  } cases[] = {
      {0, "Sonvexa DLL Panel"},  {1, "Sonvexa DLL Panel"},     {2, "Waveform: VLF"},
      {3, "Spectrum: VLF"},      {4, "Sonvexa Event History"}, {5, "Sonvexa DLL Panel"},
      {-1, "Sonvexa DLL Panel"},
  };
  char title[96];
  for (const auto& c : cases) {
    PanelTitle(c.mode, e, title, sizeof(title));
    EXPECT_STREQ(title, c.title) << c.mode;
  }
  // A stream ID without its terminator (another process's doing) ends at its array.
  memset(e.StreamID, 'A', sizeof(e.StreamID));
  // The title needs 10 characters for "Waveform: ", the whole ID array and a terminator. All of
  // that must fit in the 96 bytes of title, or the comparison fails on a cut text.
  PanelTitle(2, e, title, sizeof(title));
  EXPECT_EQ(std::string(title), "Waveform: " + std::string(sizeof(e.StreamID), 'A'));
}

// The longest numeric start of the text counts and the rest is ignored: "  -2.5e1x" gives -25,
// "3e" drops its unfinished exponent and gives 3, and "1,5" stops at the comma. The frequency is
// written in every case, but player mode 5 is set only when it is above zero.
TEST_F(PanelRulesTest, TypedToneFrequency) {
  const struct {
    const char* text;
    float frequency;
    bool tone;
  } cases[] = {
      {"1000", 1000.0f, true},   {"0", 0.0f, false},           {"abc", 0.0f, false},
      {"", 0.0f, false},         {"  -2.5e1x", -25.0f, false}, {"12.5Hz", 12.5f, true},
      {"+.5", 0.5f, true},       {".", 0.0f, false},           {"3e", 3.0f, true},
      {"7e+", 7.0f, true},       {"1e-2", 0.01f, true},        {"1,5", 1.0f, true},
      {"1e999", INFINITY, true}, {"-1e999", -INFINITY, false}, {"1e-999", 0.0f, false},
  };
  for (const auto& c : cases) {
    // The entry starts at 123 Hz and mode 2, values no case expects as a result of parsing, so a
    // frequency left unwritten or a mode changed by mistake shows up.
    SVX_SourceEntry e = {};
    e.fToneFrequency = 123.0f;
    e.iPlayerMode = 2;
    ApplyToneText(c.text, &e);
    EXPECT_EQ(e.fToneFrequency, c.frequency) << '"' << c.text << '"';
    EXPECT_EQ(e.iPlayerMode, c.tone ? 5 : 2) << '"' << c.text << '"';
  }
}

TEST_F(PanelRulesTest, PositionAtOrBeyondTheScreenEdgeKeepsTheEarlierOne) {
  // The axes are judged separately: 0,50 keeps the earlier x of 10 but takes the new y of 50. A
  // coordinate must be above zero to be stored.
  const struct {
    int32_t left, top, x1, y1;
  } cases[] = {
      {123, 77, 123, 77}, {0, 50, 10, 50},          {50, 0, 50, 10},
      {-5, 3, 10, 3},     {-32000, -32000, 10, 10},  // minimized
  };
  for (const auto& c : cases) {
    // The earlier position is the default of a new PanelSettings, 10,10; the expected values
    // depend on it.
    PanelSettings s;
    KeepWindowPosition(&s, c.left, c.top);
    EXPECT_EQ(s.x1, c.x1) << c.left << "," << c.top;
    EXPECT_EQ(s.y1, c.y1) << c.left << "," << c.top;
  }
}

TEST_F(PanelRulesTest, SettingsWrittenAtCloseAreReadAtTheNextAttach) {
  SavePanelSettings(PanelSettings{-7, 345, 9});
  std::string ini = ReadFile(IniPath());
  size_t at = ini.find("[SonvexaControlPanel]");
  ASSERT_NE(at, std::string::npos) << ini;
  // Each search starts at the section header, so equal keys in an earlier section cannot match.
  size_t x = ini.find("x1=-7", at), y = ini.find("y1=345", at), m = ini.find("DisplayMode=9", at),
         d = ini.find("\nd=", at);
  // Checking d alone is enough: npos is the largest size_t, so a missing x1, y1 or DisplayMode
  // would break the ascending order tested next.
  ASSERT_NE(d, std::string::npos) << ini;
  EXPECT_TRUE(x < y && y < m && m < d) << ini;
  // "\nd=" is three characters long, so d + 3 is where the value would begin. End of file or a
  // line break there means the key is written with an empty value.
  EXPECT_TRUE(d + 3 == ini.size() || ini[d + 3] == '\n' || ini[d + 3] == '\r') << ini;

  // Detaching and attaching again makes the values come from the file instead of from memory.
  LibraryDetach();
  ASSERT_TRUE(LibraryAttach());
  // A display mode outside 0..4 is used unchanged.
  EXPECT_EQ(g_process.panelSettings.x1, -7);
  EXPECT_EQ(g_process.panelSettings.y1, 345);
  EXPECT_EQ(g_process.panelSettings.displayMode, 9);
}

TEST_F(PanelRulesTest, AboutText) {
  char text[1024];
  FormatAboutText("C:\\x\\in_Sonvexa.dll", text, sizeof(text));
  std::string s = text;
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(s.rfind("Sonvexa-DLL with WINAMP-input-plugin for Vantor v2.7 .\n", 0), 0u) << s;
  EXPECT_NE(s.find("\n\nCompiled: " + std::string(__DATE__) +
                   "\nLocation: C:\\x\\in_Sonvexa.dll\n"
                   "Website:  "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\nVersion:  " SVX_VERSION_STRING), std::string::npos) << s;
  // Far too small for the text, which must be cut to 19 characters plus the terminator.
  char small[20];
  FormatAboutText("C:\\x\\in_Sonvexa.dll", small, sizeof(small));
  EXPECT_EQ(strlen(small), sizeof(small) - 1);
}

TEST_F(PanelRulesTest, OneMessageBoxAtATime) {
  ASSERT_TRUE(ClaimMessageBox());
  EXPECT_FALSE(ClaimMessageBox());
  // One release is enough, since the refused claim took nothing.
  ReleaseMessageBox();
  EXPECT_TRUE(ClaimMessageBox());
  ReleaseMessageBox();
  EXPECT_EQ(g_process.messageBoxActive.load(), 0);
}

TEST_F(PanelRulesTest, SelectionFollowsTheFirstStreamThisProcessHasOpen) {
  // No stream open: the selection stays where it is.
  g_panel.selectedSource = 5;
  // A non-null marker that is never dereferenced; it proves that SelectedEntry itself writes
  // nullptr when no stream is open.
  SVX_StreamBuffer* stream = reinterpret_cast<SVX_StreamBuffer*>(1);
  EXPECT_EQ(&SelectedEntry(&stream), &entry(5));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(g_panel.selectedSource, 5);
  g_panel.selectedSource = 12;
  SelectedEntry();
  EXPECT_EQ(g_panel.selectedSource, 0) << "outside 0..7";
  g_panel.selectedSource = -1;
  SelectedEntry();
  EXPECT_EQ(g_panel.selectedSource, 0) << "outside 0..7";

  int32_t a = OpenWriter("Alpha", 1);
  int32_t b = OpenWriter("Beta", 2);
  // A handle divided by 256 gives the index of its entry: 512 to 767 would all belong to entry 2.
  int ia = a / 256, ib = b / 256;
  ASSERT_NE(ia, ib);
  // The selection is still 0 from the check above. Whether entry 0 is one of the two opened or
  // not, the result is the lower index.
  EXPECT_EQ(&SelectedEntry(&stream), &entry(ia < ib ? ia : ib)) << "the lowest one with a view";
  EXPECT_EQ(stream, view(g_panel.selectedSource));
  // Kept while mapped, even when a lower one has a view too.
  g_panel.selectedSource = ia > ib ? ia : ib;
  EXPECT_EQ(&SelectedEntry(&stream), &entry(g_panel.selectedSource));
  EXPECT_EQ(stream, view(g_panel.selectedSource));
  SVX_CloseAudioOutput(a);
  SVX_CloseAudioOutput(b);
}

TEST_F(PanelRulesTest, WithoutTableTheBuiltInEntry) {
  LibraryDetach();
  SVX_StreamBuffer* stream = reinterpret_cast<SVX_StreamBuffer*>(1);
  // Addresses are compared, so it must be the built-in entry itself and not an equal copy.
  EXPECT_EQ(&SelectedEntry(&stream), &DefaultSourceEntry());
  EXPECT_EQ(stream, nullptr);
  ASSERT_TRUE(LibraryAttach());
}

}  // namespace
}  // namespace svx::test
