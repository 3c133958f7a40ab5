// The numeric field editor with scripted keys: the value check on Enter, the
// jump keys it leaves out, and the final repaint.
#include "console/number_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "console/edit_field.h"
#include "console/line_editor.h"
#include "platform/keyboard.h"
#include "platform/pc_keys.h"
#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

using namespace pc_key;  // the key codes the tests type

class NumberEditor : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
};

// Text that is no plain number gives back the initial value, although the field keeps showing what
// was typed; an empty field or a number above 2147483647 gives 0. An ignored jump key still ends
// the state in which the first digit replaces the value: End and then 1 on 5 give 15, not 1. Text
// too long for the field loses its end: 9 put before 123 gives 912.
TEST_F(NumberEditor, ValueOnEnter) {
  struct Case {
    const char* name;
    int width;
    std::int32_t initial;
    // An extended key takes two entries, a 0 and then its code.
    std::vector<int> keys;  // Enter follows
    std::int32_t result;
    const char* shown;  // the field's width + 1 cells after the repaint
  } cases[] = {
      {"enter at once", 2, 7, {}, 7, "7  "},
      {"first digit replaces", 2, 7, {'1', '2'}, 12, "12 "},
      {"all deleted", 2, 42, {0, kDelete, 0, kDelete}, 0, "0  "},
      {"space inside", 3, 9, {'1', ' ', '2'}, 9, "1 2 "},
      {"letter", 3, 9, {'1', '2', 'a'}, 9, "12a "},
      {"minus sign", 3, 9, {'-', '3'}, 9, "-3  "},
      {"negative initial kept", 3, -5, {}, -5, "-5  "},
      {"leading zeros", 3, 1, {'0', '0', '7'}, 7, "007 "},
      {"largest value",
       10,
       1,
       {'2', '1', '4', '7', '4', '8', '3', '6', '4', '7'},
       2147483647,
       "2147483647 "},
      {"too large", 10, 1, {'2', '1', '4', '7', '4', '8', '3', '6', '4', '8'}, 0, "2147483648 "},
      {"far too large",
       12,
       1,
       {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'},
       0,
       "999999999999 "},
      {"end is ignored", 3, 5, {0, kEnd, '1'}, 15, "15  "},
      {"page up is ignored", 3, 5, {0, kRight, 0, kPageUp, '1'}, 51, "51  "},
      {"page down is ignored", 3, 5, {0, kPageDown, '1'}, 15, "15  "},
      {"home, left and right",
       3,
       123,
       {0, kRight, 0, kRight, 0, kLeft, 0, kHome, '9'},
       912,
       "912 "},
      {"overwrite", 3, 123, {0, kInsert, 0, kRight, '9'}, 193, "193 "},
      {"backspace first", 3, 12, {kBackspace, '3'}, 312, "312 "},
      {"backspace", 3, 12, {0, kRight, 0, kRight, kBackspace}, 1, "1   "},
      {"esc", 3, 42, {'9', kEsc}, 42, "42  "},
  };
  for (const auto& c : cases) {
    // gtest calls SetUp once per test, so each row resets the console itself. The row after
    // "overwrite" depends on it: with insert mode still off, 3 would replace the 1 and give 32
    // instead of 312.
    SetUp();
    SetBackground(4);
    ScriptKeys(c.keys);
    ScriptKeys({kEnter});
    const std::int32_t result =
        EditNumber(3, 2, static_cast<std::int16_t>(c.width), 1, 15, c.initial);
    EXPECT_EQ(result, c.result) << c.name;
    // Columns count from 1 and substr from 0, so column 3 is index 2. With width 2 the field
    // covers columns 3 to 5 and the cursor ends at 6.
    EXPECT_EQ(ScreenRowText(2).substr(2, c.width + 1), c.shown) << c.name;
    EXPECT_EQ(ScreenAttribute(3, 2), 0x4F) << c.name;  // caller's background, edit foreground
    EXPECT_EQ(ScreenAttribute(3 + c.width, 2), 0x4F) << c.name;
    EXPECT_EQ(CursorColumn(), 3 + c.width + 1) << c.name;
    EXPECT_TRUE(CursorHidden()) << c.name;
  }
}

TEST_F(NumberEditor, FieldWhileEditing) {
  // The number field runs the line editor's loop with the jump keys left out.
  ScriptKeys({0, kEnd, kEnter});
  // OpenField counts from 0, so the field lands at column 1 of row 1, and its width of 2 colours
  // three cells.
  EditField field = OpenField(0, 0, 2, 1, 15, "7", false);
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "7  ");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x1F);
  EXPECT_EQ(ScreenAttribute(3, 1), 0x1F);
  EXPECT_EQ(gScreen.cursorStart, 14);  // insert mode: underline
  RunFieldKeys(field);
  EXPECT_EQ(CursorColumn(), 1);  // End did not move
}

TEST_F(NumberEditor, InsertModeIsSharedWithTheLineEditor) {
  ScriptKeys({0, kInsert, kEnter});
  EditLine(1, 1, 5, 1, 15, "");
  // Home ends the state in which a first digit would replace the whole value. In insert mode the 5
  // would push the 2 out and give 51.
  ScriptKeys({0, kHome, '5', kEnter});
  EXPECT_EQ(EditNumber(1, 2, 2, 1, 15, 12), 52);  // overwrite: 5 over the 1
  EXPECT_FALSE(gEditor.insertMode);
}

}  // namespace
