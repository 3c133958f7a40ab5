// Cursor shapes as set through the video BIOS.
#include "console/cursor_shape.h"

#include <gtest/gtest.h>

#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

// Checks the cursor's first and last scan line in gScreen after the shape calls. Every test starts
// from a reset console, and the shapes must follow the font height in force at the call. Hiding
// also works through the start value, so setting a shape shows the cursor again.
class CursorShape : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
};

TEST_F(CursorShape, TheBiosIsAVgaWithAColourDisplay) {
  EXPECT_TRUE(EgaPresent());
  EXPECT_EQ(AdapterKind(), 3);
  EXPECT_EQ(CharHeight(), 16);
}

TEST_F(CursorShape, ShapesOfASixteenLineFont) {
  BlockCursor();
  EXPECT_EQ(gScreen.cursorStart, 1);
  EXPECT_EQ(gScreen.cursorEnd, 15);
  UnderlineCursor();
  EXPECT_EQ(gScreen.cursorStart, 14);
  EXPECT_EQ(gScreen.cursorEnd, 15);
}

TEST_F(CursorShape, ShapesFollowTheLoadedFont) {
  // Scan lines count from 0, so a height of 8 puts the underline on 6 and 7.
  gScreen.fontHeight = 8;
  UnderlineCursor();
  EXPECT_EQ(gScreen.cursorStart, 6);
  EXPECT_EQ(gScreen.cursorEnd, 7);
  BlockCursor();
  EXPECT_EQ(gScreen.cursorStart, 1);
  EXPECT_EQ(gScreen.cursorEnd, 7);
  gScreen.fontHeight = 14;
  EXPECT_EQ(CharHeight(), 14);
}

TEST_F(CursorShape, HideAndShowAgain) {
  HideCursor();
  EXPECT_EQ(gScreen.cursorStart, 0x20);
  EXPECT_EQ(gScreen.cursorEnd, 0x00);
  EXPECT_TRUE(CursorHidden());
  UnderlineCursor();
  EXPECT_FALSE(CursorHidden());
  EXPECT_EQ(gScreen.cursorStart, 14);
}

}  // namespace
