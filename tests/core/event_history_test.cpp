// The machine-wide ring of the last 64 events.
#include "event_history.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "core_fixture.h"
#include "source_table.h"

namespace svx::test {
namespace {

using EventHistoryTest = CoreTest;

// The first 64 appends fill slots 0 to 63 and the last six go to slots 0 to 5 again. The head
// therefore ends at 70 - 64 = 6, which is also the slot of the oldest event left, number 7, while
// the count stays at 64.
TEST_F(EventHistoryTest, SeventyAppendsKeepTheLast64) {
  int32_t changes = table()->iChangeCount;
  for (int n = 1; n <= 70; ++n) AppendEvent(("event " + std::to_string(n)).c_str());
  EXPECT_EQ(table()->iEventCount, 64);
  EXPECT_EQ(table()->iEventHead, 6);
  EXPECT_STREQ(table()->events[6].szText, "event 7");  // the oldest kept
  EXPECT_STREQ(table()->events[5].szText, "event 70");
  std::vector<std::string> shown = ShownEvents();
  ASSERT_EQ(shown.size(), 64u);
  EXPECT_EQ(shown.front(), "event 7");
  EXPECT_EQ(shown.back(), "event 70");
  // Asking for fewer lines than are kept must give the newest ones: with head 6 the three shown
  // are slots 3, 4 and 5.
  std::vector<std::string> last3 = ShownEvents(3);
  EXPECT_EQ(last3, (std::vector<std::string>{"event 68", "event 69", "event 70"}));
  EXPECT_EQ(table()->iChangeCount, changes);  // appending is not a change to show
}

TEST_F(EventHistoryTest, EntryHasTextAndUtcTime) {
  // The day is taken before and after the append, so the test still holds when midnight UTC passes
  // in between. Dividing by 86400 seconds gives whole days since 1970, the same count
  // DateToDayNumber is compared with.
  int32_t today_before = static_cast<int32_t>(std::time(nullptr) / 86400);
  AppendEvent("hello");
  int32_t today_after = static_cast<int32_t>(std::time(nullptr) / 86400);
  const SVX_EventEntry& e = table()->events[0];
  EXPECT_STREQ(e.szText, "hello");
  int32_t day = DateToDayNumber(e.time.wYear, e.time.wMonth, e.time.wDay);
  EXPECT_GE(day, today_before);
  EXPECT_LE(day, today_after);
  EXPECT_LT(e.time.wHour, 24);
  EXPECT_LT(e.time.wMinute, 60);
  EXPECT_LT(e.time.wMilliseconds, 1000);
  EXPECT_LT(e.time.wDayOfWeek, 7);
  EXPECT_EQ(table()->iEventCount, 1);
  EXPECT_EQ(table()->iEventHead, 1);
}

TEST_F(EventHistoryTest, LongTextIsCutTo255) {
  std::string text(300, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  // The slot is filled with non-zero bytes first, so the terminator expected at index 255 can only
  // come from AppendEvent and not from memory that was zero already.
  memset(&table()->events[0], 0x7F, sizeof(table()->events[0]));
  AppendEvent(text.c_str());
  EXPECT_EQ(std::string(table()->events[0].szText), text.substr(0, 255));
  EXPECT_EQ(table()->events[0].szText[255], 0);
  AppendEvent(nullptr);  // an empty entry
  EXPECT_STREQ(table()->events[1].szText, "");
}

TEST_F(EventHistoryTest, ClearEmptiesTheDisplayAndRestartsAtEntry0) {
  for (int n = 1; n <= 10; ++n) AppendEvent(("event " + std::to_string(n)).c_str());
  int32_t changes = table()->iChangeCount;
  // Clearing resets the position and the count but leaves the texts. The next event therefore
  // overwrites slot 0 while slot 1 still holds "event 2", and ShownEvents, which goes by the
  // count, returns the new event alone.
  ClearEventHistory();
  // Unlike an append, clearing does count as a change to show.
  EXPECT_GT(table()->iChangeCount, changes);
  EXPECT_TRUE(ShownEvents().empty());
  EXPECT_STREQ(table()->events[3].szText, "event 4");  // the entries stay as they were
  AppendEvent("after");
  EXPECT_STREQ(table()->events[0].szText, "after");
  EXPECT_STREQ(table()->events[1].szText, "event 2");
  EXPECT_EQ(ShownEvents(), std::vector<std::string>{"after"});
}

// A head index that another process wrote as nonsense is not used as an index.
TEST_F(EventHistoryTest, CorruptedHeadStartsAtEntry0) {
  for (int32_t head : {64, 1000, -5, -1, INT_MIN, INT_MAX}) {
    // Starting from zeroed slots lets the loop below catch a write that landed in another slot
    // than 0.
    memset(table()->events, 0, sizeof(table()->events));
    table()->iEventHead = head;
    table()->iEventCount = 3;
    AppendEvent("recovered");
    EXPECT_STREQ(table()->events[0].szText, "recovered") << head;
    EXPECT_EQ(table()->iEventHead, 1) << head;
    // Only the head is replaced; the count of 3 is plausible and goes on to 4.
    EXPECT_EQ(table()->iEventCount, 4) << head;
    for (int i = 1; i < SVX_EVENT_COUNT; ++i) ASSERT_EQ(table()->events[i].szText[0], 0) << head;
    EXPECT_EQ(table()->iLastInstance, g_process.instanceNumber);  // what follows the ring
  }
}

// Buffers are logged when made (a view that exists makes nothing new), writers and readers as
// they open and close.
TEST_F(EventHistoryTest, OpeningStreamsLogsThem) {
  int32_t w = OpenWriter("VLF", 2);
  int32_t r = OpenReader("VLF");
  // Nobody writes Stream5, so here the reader's open makes the buffer. This reader is not closed
  // in the test, which is why the expected list has no closing entry for it.
  OpenReader("Stream5");
  SVX_CloseAudioInput(r);
  SVX_CloseAudioInput(r);  // closed already: nothing new
  SVX_CloseAudioOutput(w);
  SVX_CloseAudioOutput(w);
  EXPECT_EQ(ShownEvents(),
            (std::vector<std::string>{"Created 'SonvexaBuffer_VLF'", "Writer opened 'VLF'",
                                      "Reader 'reader' opened 'VLF'",
                                      "Created 'SonvexaBuffer_Stream5'",
                                      "Reader 'reader' opened 'Stream5'",
                                      "Reader 'reader' closed 'VLF'", "Writer closed 'VLF'"}));
}

}  // namespace
}  // namespace svx::test
