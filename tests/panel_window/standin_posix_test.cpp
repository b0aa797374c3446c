// Without a window system the library still answers the panel's exports.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "sonvexa.h"
#include "source_table.h"

namespace svx::test {
namespace {

class PanelStandInTest : public CoreTest {};

TEST_F(PanelStandInTest, NoPanelAndNoAboutBox) {
  void* panel = reinterpret_cast<void*>(1);
  EXPECT_EQ(SVX_ShowControlPanel(nullptr, &panel, 1, 0, nullptr), SVX_RESULT_GENERAL_ERROR);
  EXPECT_EQ(panel, nullptr);
  EXPECT_EQ(SVX_ShowAboutBox(nullptr), SVX_RESULT_NO_ERROR);
  LibraryDetach();
  panel = reinterpret_cast<void*>(1);
  EXPECT_EQ(SVX_ShowControlPanel(nullptr, &panel, 1, 0, nullptr), SVX_RESULT_INVALID_PARAMETER);
  EXPECT_EQ(panel, nullptr);
  ASSERT_TRUE(LibraryAttach());
}

}  // namespace
}  // namespace svx::test
