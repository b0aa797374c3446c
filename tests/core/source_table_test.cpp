// Day numbers, the choice of an entry for a new stream name, and lookup by name.
#include "source_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "core_fixture.h"
#include "stream_buffer.h"
#include "stream_id.h"
#include "support/process.h"

namespace svx::test {
namespace {

TEST(DayNumber, KnownDates) {
  const struct {
    int y, m, d;
    int32_t day;
  } cases[] = {
      {1970, 1, 1, 0},      {2013, 11, 10, 16019}, {2000, 3, 1, 11017},
      {2000, 2, 29, 11016}, {1969, 12, 31, -1},    {1900, 3, 1, -25508},
      {2100, 2, 28, 47540}, {2100, 3, 1, 47541},   {1600, 1, 1, -135140},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateToDayNumber(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
  }
}

// Every day from 1600 to 2299 against a plain walk through the Gregorian calendar.
TEST(DayNumber, AgreesWithCalendarWalk) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t day = -135140;  // 1600-01-01
  for (int y = 1600; y < 2300; ++y) {
    for (int m = 1; m <= 12; ++m) {
      int n = lengths[m - 1] + (m == 2 && leap(y) ? 1 : 0);
      for (int d = 1; d <= n; ++d, ++day) {
        ASSERT_EQ(DateToDayNumber(y, m, d), day) << y << "-" << m << "-" << d;
      }
    }
  }
}

TEST(DayNumber, TodayIsTheUtcDate) {
  int32_t before = static_cast<int32_t>(std::time(nullptr) / 86400);
  int32_t today = TodayDayNumber();
  int32_t after = static_cast<int32_t>(std::time(nullptr) / 86400);
  EXPECT_GE(today, before);
  EXPECT_LE(today, after);
}

// One rule for every stream ID: at most 40 bytes, never cut inside a UTF-8 character.
TEST(StreamIdRule, LongIdsAreCutAtACharacterBoundary) {
  const std::string x37(37, 'x'), x38(38, 'x'), x39(39, 'x');
  const struct {
    std::string id;
    size_t kept;
  } cases[] = {
      {"", 0},
      {"VLF-\xc3\xbc", 6},
      {std::string(40, 'a'), 40},
      {std::string(41, 'a'), 40},
      {x39 + "\xc3\xbc", 39},                // a 2-byte character across the cut: left out
      {x38 + "\xc3\xbc" + "z", 40},          // ... ending at the cut: kept
      {x38 + "\xe2\x82\xac", 38},            // a 3-byte one across it
      {x37 + "\xe2\x82\xac" + "z", 40},      // ... ending at it
      {x37 + "\xf0\x9f\x8e\xb5", 37},        // a 4-byte one across it
      {x39 + "\xfc" + "z", 40},               // Latin-1, no UTF-8: cut at 40
      {x39 + "\xbc\xbc", 40},                 // stray continuation bytes: cut at 40
      {std::string(40, '\xbc') + "\xbc", 40},  // nothing but continuation bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamIdLength(c.id.c_str()), c.kept) << c.id;
    char cut[SVX_STREAM_ID_MAX + 1];
    CutStreamID(cut, c.id.c_str());
    EXPECT_EQ(std::string(cut), c.id.substr(0, c.kept));
  }
  EXPECT_TRUE(StreamIdAcceptable("VLF-\xc3\xbc \"quoted\" [1]"));
  for (const char* bad : {"two\nlines", "cr\r", "\ttab", "del\x7f", "\x1b[2J"}) {
    EXPECT_FALSE(StreamIdAcceptable(bad)) << bad;
  }
}

using SourceTableTest = CoreTest;

// An ID with a control character opens nothing (-5); an entry that holds one anyway (another
// process wrote it) goes into the INI file without a line break.
TEST_F(SourceTableTest, ControlCharactersNeverReachAnEntryOrTheIniFile) {
  EXPECT_EQ(SVX_OpenAudioOutput("Bad\nID", "", 48000.0, 2), SVX_RESULT_INVALID_PARAMETER);
  EXPECT_EQ(SVX_OpenAudioInput("Bad\tID", "r", 0.0, nullptr, 2, 0, 0, nullptr),
            SVX_RESULT_INVALID_PARAMETER);
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) EXPECT_EQ(view(i), nullptr);
  CopyText(entry(3).StreamID, "Two\nLines", SVX_STREAM_ID_MAX);
  CopyText(entry(3).Description, "CR\rLF\n", SVX_DESCRIPTION_MAX);
  LibraryDetach();
  const std::string ini = ReadFile(IniPath());
  EXPECT_NE(ini.find("StreamID=Two?Lines"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Description=CR?LF?"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("\nLines"), std::string::npos) << ini;
  ASSERT_TRUE(LibraryAttach());  // for the fixture's own detach
}

TEST_F(SourceTableTest, ChooseEntryForStream) {
  const struct {
    std::array<int32_t, 8> days;
    int expected;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0},                                  // fresh table
      {{5, 5, 0, 0, 0, 0, 0, 0}, 2},                                  // first never used
      {{1, 2, 3, 4, 5, 6, 7, -3}, 7},                                 // 0 or below is taken at once
      {{1, 2, -1, 0, 5, 6, 7, 8}, 2},                                 // ... the first of them
      {{9, 8, 7, 6, 5, 4, 3, 2}, 7},                                  // least recent
      {{16019, 16019, 16019, 16019, 16019, 16019, 16019, 16019}, 0},  // all equal: lowest
      {{9, 3, 9, 3, 9, 3, 9, 3}, 1},                                  // ties: lowest index
      {{INT32_MAX, INT32_MAX, 5, INT32_MAX, 5, 5, 5, 5}, 2},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 8; ++i) table()->iDayLastUsed[i] = c.days[i];
    EXPECT_EQ(ChooseEntryForStream("New"), c.expected);
  }
}

// A writer or reader that is open keeps its entry: a new name takes the oldest free entry, and
// none when all eight are in use. A closed entry is taken over again.
TEST_F(SourceTableTest, EntryInUseIsNotTakenOver) {
  const int32_t old = OpenWriter("Old", 2);
  ASSERT_EQ(old / 256, 0);
  for (int i = 0; i < 8; ++i) table()->iDayLastUsed[i] = i == 0 ? 1 : i == 1 ? 3 : 2;
  const int32_t fresh = OpenWriter("New", 2);
  ASSERT_EQ(fresh / 256, 2);  // entry 0 is open, entry 2 the oldest free one
  EXPECT_STREQ(entry(0).StreamID, "Old");
  ASSERT_GE(OpenReader("New", "r"), 0);
  SVX_CloseAudioOutput(fresh);  // entry 2 stays in use through its reader

  int32_t handles[8] = {};
  for (int i = 0; i < 8; ++i) table()->iDayLastUsed[i] = 1;
  const char* names[] = {"S1", "S3", "S4", "S5", "S6", "S7"};
  for (int k = 0; k < 6; ++k) {
    handles[k] = SVX_OpenAudioOutput(names[k], nullptr, 8000.0, 1);
    EXPECT_GE(handles[k], 0) << names[k];
  }
  EXPECT_EQ(SVX_OpenAudioOutput("Ninth", nullptr, 8000.0, 1), SVX_RESULT_INVALID_HANDLE);
  EXPECT_EQ(SVX_OpenAudioInput("Ninth", "r", 0, nullptr, 1, 0, 0, nullptr),
            SVX_RESULT_INVALID_HANDLE);
  EXPECT_STREQ(entry(0).StreamID, "Old");
  EXPECT_EQ(entry(0).nChannelsPerSamplePoint, 2);

  SVX_CloseAudioOutput(old);
  ASSERT_EQ(OpenWriter("Newer", 2), SVX_WRITER_HANDLE_SLOT);
  EXPECT_STREQ(entry(0).StreamID, "Newer");
  EXPECT_EQ(table()->iDayLastUsed[0], TodayDayNumber());
  const std::vector<std::string> events = ShownEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "Created 'SonvexaBuffer_Newer'");
  EXPECT_EQ(events.back(), "Writer opened 'Newer'");
}

TEST_F(SourceTableTest, FindEntryByStreamID) {
  CopyText(entry(6).StreamID, "Stream3", SVX_STREAM_ID_MAX);  // a duplicate further down
  const struct {
    const char* name;
    int expected;
  } cases[] = {
      {"Stream3", 2},                     // exact, lowest index of the duplicates
      {"Stream8", 7},   {"stream3", -1},  // case-sensitive
      {"Stream", -1},                     // no prefix match
      {"Stream33", -1}, {"", -1},         // no entry is empty yet
      {nullptr, -1},
  };
  for (const auto& c : cases) {
    SVX_SourceEntry* e = reinterpret_cast<SVX_SourceEntry*>(1);
    EXPECT_EQ(FindEntryByStreamID(c.name, &e), c.expected) << (c.name ? c.name : "(null)");
    EXPECT_EQ(e, c.expected < 0 ? nullptr : &entry(c.expected));
  }
  entry(4).StreamID[0] = 0;
  entry(5).StreamID[0] = 0;
  EXPECT_EQ(FindEntryByStreamID(nullptr), 4);  // null matches the first empty name
  EXPECT_EQ(FindEntryByStreamID(""), 4);
}

TEST_F(SourceTableTest, UnterminatedStreamIDIsReadWithinItsField) {
  memset(entry(1).StreamID, 'A', sizeof(entry(1).StreamID));  // no terminator in 41 bytes
  std::string forty(SVX_STREAM_ID_MAX, 'A');
  EXPECT_EQ(FindEntryByStreamID(forty.c_str()), -1);
  EXPECT_EQ(FindEntryByStreamID((forty + "A").c_str()), -1);
  // Opening the entry by its (bounded) name keeps the object name within bounds.
  SVX_SourceEntry* e = nullptr;
  int index = -1;
  table()->iDayLastUsed[0] = 5;
  for (int i = 2; i < 8; ++i) table()->iDayLastUsed[i] = 5;
  table()->iDayLastUsed[1] = 1;
  ASSERT_NE(FindOrOpenStream(forty.c_str(), true, &e, &index), nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(std::string(e->StreamID), forty);
}

// IDs longer than an entry holds are cut before lookup, so the same long ID finds the same entry.
TEST_F(SourceTableTest, LongStreamIDFindsTheSameEntryEveryTime) {
  std::string longer = std::string(SVX_STREAM_ID_MAX, 'x') + "-and-some-more";
  int32_t w = OpenWriter(longer.c_str(), 2);
  EXPECT_EQ(std::string(entry(w / 256).StreamID), std::string(SVX_STREAM_ID_MAX, 'x'));
  int32_t r = OpenReader(longer.c_str());
  EXPECT_EQ(r / 256, w / 256);
  int32_t w2 = OpenWriter(longer.c_str(), 2);
  EXPECT_EQ(w2, w);
  double rate = 0;
  EXPECT_EQ(SVX_GetOutputParams(longer.c_str(), &rate, nullptr), 0);
  EXPECT_EQ(rate, 44100.0);
  // Only one entry was taken.
  int used = 0;
  for (int i = 0; i < 8; ++i) used += view(i) != nullptr;
  EXPECT_EQ(used, 1);
}

}  // namespace
}  // namespace svx::test
