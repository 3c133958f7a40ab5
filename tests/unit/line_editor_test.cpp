// The line editor with scripted keys. The key loop is run on its own first,
// so that the field can be read as it stands when Enter arrives; then whole
// EditLine calls show the final repaint.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "console/edit_field.h"
#include "platform/keyboard.h"
#include "platform/pc_keys.h"
#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

using namespace pc_key;  // the key codes the tests type

// Turns text into one key press per byte. The cast keeps bytes above 127 from reaching the key
// script as negative codes. Further ScriptKeys calls add to the script, so a test can follow the
// text with kEnter.
void TypeKeys(const std::string& text) {
  for (char c : text) ScriptKeys({static_cast<unsigned char>(c)});
}

bool Underline() {
  return gScreen.cursorStart == 14 && gScreen.cursorEnd == 15;
}
bool Block() {
  return gScreen.cursorStart == 1 && gScreen.cursorEnd == 15;
}

// The screen and the editor's insert mode are globals that outlive a test, so each test starts
// from a reset console.
class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
};

// A field of 5 at column 5, row 3: cells 5 to 10.
constexpr int kColumn = 5, kRow = 3, kWidth = 5;

// Reads one cell more than the width, because the cursor needs a place after a full text. Columns
// count from 1 and the string from 0, so columns 5 to 10 are the six characters from index 4.
std::string FieldCells() {
  return ScreenRowText(kRow).substr(kColumn - 1, kWidth + 1);
}

TEST_F(LineEditor, KeysInTheField) {
  struct Case {
    const char* name;
    const char* initial;
    bool insert;
    // An extended key takes two entries, 0 and then its code: {0, kRight, 'x'} is two key presses.
    std::vector<int> keys;  // Enter follows
    const char* text;       // as edited, before trimming
    int cursor;             // cells from the field's first one
  } cases[] = {
      {"enter at once", "abc", true, {}, "abc", 0},
      {"first key replaces", "abc", true, {'x'}, "x    ", 1},
      {"second key inserts", "abc", true, {'x', 'y'}, "xy   ", 2},
      {"extended key keeps the value", "abc", true, {0, kRight, 'x'}, "axbc", 2},
      {"unknown extended key too", "abc", true, {0, kF1, 'x'}, "xabc", 1},
      {"end then type", "abc", true, {0, kEnd, 'd'}, "abcd", 4},
      {"page down is end", "abc", true, {0, kPageDown}, "abc", 3},
      {"page up is home", "abc", true, {0, kEnd, 0, kPageUp}, "abc", 0},
      {"home", "abc", true, {0, kRight, 0, kRight, 0, kHome}, "abc", 0},
      {"backspace deletes before the cursor",
       "abc",
       true,
       {0, kEnd, 0, kLeft, kBackspace},
       "ac",
       1},
      {"backspace first at the first cell", "abc", true, {kBackspace}, "abc", 0},
      {"backspace then typing edits", "abc", true, {kBackspace, 'x'}, "xabc", 1},
      {"left at the first cell", "abc", true, {0, kLeft}, "abc", 0},
      {"right stops after the last character",
       "abc",
       true,
       {0, kRight, 0, kRight, 0, kRight, 0, kRight},
       "abc",
       3},
      {"delete under the cursor", "abc", true, {0, kHome, 0, kDelete}, "bc", 0},
      {"delete after the end", "abc", true, {0, kEnd, 0, kDelete}, "abc", 3},
      {"full text: the last falls off", "abcde", true, {0, kRight, 'x'}, "axbcd", 2},
      {"full text, last cell, insert", "abcde", true, {0, kEnd, 'x'}, "abcdx", 5},
      {"overwrite replaces", "abc", false, {0, kHome, 'x'}, "xbc", 1},
      {"overwrite appends at the end", "abc", false, {0, kEnd, 'x'}, "abcx", 4},
      {"full text, last cell, overwrite", "abcde", false, {0, kEnd, 'x'}, "abcdx", 5},
      {"initial cut to the width", "abcdefgh", true, {0, kEnd}, "abcde", 5},
      {"padding counts for end", "abc", true, {'x', 0, kEnd, 'y'}, "x   y", 5},
      {"empty initial", "", true, {0, kRight, 'q'}, "q", 1},
  };
  for (const auto& c : cases) {
    // The fixture resets once per test, not per row; without this, cells and colours of the
    // previous row would show up in the next.
    SetUp();
    gEditor.insertMode = c.insert;
    ScriptKeys(c.keys);
    // Enter ends the key loop, so it has to be scripted before RunFieldKeys.
    ScriptKeys({kEnter});
    EditField field = OpenField(kColumn, kRow, kWidth, 1, 15, c.initial, true);
    RunFieldKeys(field);
    EXPECT_EQ(field.text.str(), c.text) << c.name;
    // Pads with blanks and cuts to six cells, so "abc" and "abc  " look alike on screen; only the
    // check of field.text tells typed padding from empty cells.
    std::string shown = std::string(c.text) + std::string(kWidth + 1, ' ');
    EXPECT_EQ(FieldCells(), shown.substr(0, kWidth + 1)) << c.name;
    EXPECT_EQ(CursorColumn(), kColumn + c.cursor) << c.name;
    EXPECT_EQ(CursorRow(), kRow) << c.name;
    for (int column = kColumn; column <= kColumn + kWidth; ++column) {
      // Background 1 and foreground 15 give 1 * 16 + 15 = 0x1F, in the spare cell too.
      EXPECT_EQ(ScreenAttribute(column, kRow), 0x1F) << c.name << " at " << column;
    }
    EXPECT_EQ(ScreenAttribute(kColumn + kWidth + 1, kRow), 0x07) << c.name;
  }
}

TEST_F(LineEditor, FieldShowsColourCodesAsTypedAndTheModeAsTheCursorShape) {
  EditField field = OpenField(kColumn, kRow, kWidth, 0, 15, "`4ab", true);
  EXPECT_EQ(FieldCells(), "`4ab  ");
  EXPECT_EQ(ScreenAttribute(kColumn, kRow), 0x07);  // background 0: current colours
  EXPECT_TRUE(Underline());
  EXPECT_EQ(CursorColumn(), kColumn);

  ScriptKeys({0, kInsert, kEnter});
  RunFieldKeys(field);
  EXPECT_TRUE(Block());
  EXPECT_FALSE(gEditor.insertMode);
  EXPECT_EQ(CursorColumn(), kColumn);  // Ins does not move the cursor

  // The mode lives in gEditor and not in the field, so a newly opened field takes it over.
  OpenField(kColumn, kRow, kWidth, 1, 15, "", true);  // overwrite is still in force
  EXPECT_TRUE(Block());
}

TEST_F(LineEditor, EnterAtOnceRepaintsInTheCallersBackground) {
  SetBackground(2);
  ScriptKeys({kEnter});
  const Str result = EditLine(5, 3, 10, 1, 15, "abc  ");
  // Trailing blanks of the initial value are not part of the result.
  EXPECT_EQ(result, "abc");
  EXPECT_EQ(ScreenRowText(3).substr(4, 12), "abc         ");
  for (int column = 5; column <= 15; ++column) {
    EXPECT_EQ(ScreenAttribute(column, 3), 0x2F) << column;  // edit foreground, caller background
  }
  EXPECT_EQ(ScreenAttribute(16, 3), 0x07);
  // The repaint covers the 11 cells of columns 5 to 15 and leaves the cursor right after them.
  EXPECT_EQ(CursorColumn(), 16);
  EXPECT_TRUE(CursorHidden());
  EXPECT_EQ(CurrentAttribute(), 0x2F);
}

TEST_F(LineEditor, FirstLetterTypedIsTheWholeValue) {
  ScriptKeys({'a', kEnter});
  EXPECT_EQ(EditLine(5, 3, 10, 1, 15, "c:\\game\\"), "a");
  EXPECT_EQ(ScreenRowText(3).substr(4, 12), "a           ");
}

TEST_F(LineEditor, EscBringsBackTheWholeInitialValue) {
  // Sixteen characters and two blanks, longer than the field's 10: Esc must return the caller's
  // value, not the copy cut to the width.
  const Str initial = "abcdefghijklmnop  ";
  ScriptKeys({'x', 'y', 0, kDelete, kEsc});
  EXPECT_EQ(EditLine(5, 3, 10, 1, 15, initial), "abcdefghijklmnop");
  // The repaint shows all 16 characters, running past the field to column 20.
  EXPECT_EQ(ScreenRowText(3).substr(4, 17), "abcdefghijklmnop ");
  EXPECT_TRUE(CursorHidden());
}

TEST_F(LineEditor, ColourCodesTakeEffectAfterEnter) {
  TypeKeys("`4red");
  ScriptKeys({kEnter});
  EXPECT_EQ(EditLine(5, 3, 10, 1, 15, ""), "`4red");
  // Visible text and blanks cover the field's 11 cells exactly, in red.
  EXPECT_EQ(ScreenRowText(3).substr(4, 12), "red         ");
  EXPECT_EQ(ScreenAttribute(5, 3), 0x04);
  // The blanks are counted from the visible text: 3 characters and 8 blanks make 11 cells.
  // Counting the 5 typed bytes would leave only 6 blanks and stop at column 13.
  EXPECT_EQ(ScreenAttribute(15, 3), 0x04);
  EXPECT_EQ(ScreenAttribute(16, 3), 0x07);  // just past the field
}

TEST_F(LineEditor, FieldAtTheCursorWhenNoPositionIsGiven) {
  MoveCursor(20, 8);
  PutText("> ");
  ScriptKeys({kEnter});
  // Column 0 selects the cursor's position, and the row 5 passed with it is ignored. After "> "
  // the field starts at column 22, its five cells end at 26, and the cursor is left at 27.
  EXPECT_EQ(EditLine(0, 5, 4, 1, 15, "xy"), "xy");
  EXPECT_EQ(ScreenRowText(8).substr(19, 8), "> xy    ");
  EXPECT_EQ(CursorColumn(), 27);
  EXPECT_EQ(CursorRow(), 8);
}

TEST_F(LineEditor, FieldThatDoesNotFitItsRowStillEnds) {
  // The caller should keep column + width within 80; a field that does not is
  // cut at the screen's edge instead of blanking on for ever.
  ScriptKeys({kEnter});
  EXPECT_EQ(EditLine(75, 3, 10, 1, 15, "ab"), "ab");
  // Only columns 75 to 80 exist, so six of the 11 cells are painted: "ab" and four blanks.
  EXPECT_EQ(ScreenRowText(3).substr(74), "ab    ");
}

}  // namespace
