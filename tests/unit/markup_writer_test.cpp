// The colour-code markup writer on screen memory: every code, tabs, form feed,
// control characters, and the visible-text companions StripCodes and CenterCodes.
#include "console/markup_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

class MarkupWriter : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
  // Fills the screen with dots so that clearing shows.
  void Scribble() {
    for (auto& row : gScreen.cells) {
      for (auto& cell : row) cell = ScreenCell{'.', 0x4F};
    }
  }
};

TEST_F(MarkupWriter, EmptyStringWritesNothing) {
  Scribble();
  MoveCursor(5, 5);
  WriteCodes("");
  EXPECT_EQ(ScreenRowText(5), std::string(80, '.'));
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CurrentAttribute(), 0x07);
}

TEST_F(MarkupWriter, ForegroundCodesKeepTheBackground) {
  struct Case {
    char code;
    std::uint8_t foreground;  // attribute bits 0-3 and blink
  } cases[] = {
      {'1', 1},  {'2', 2},  {'3', 3},  {'4', 4},  {'5', 5},    {'6', 6},
      {'7', 7},  {'8', 8},  {'9', 9},  {'0', 10}, {'!', 11},   {'@', 12},
      {'#', 13}, {'$', 14}, {'%', 15}, {'*', 0},  {'b', 0x84},  // blinking red
  };
  for (const auto& c : cases) {
    ResetConsoleForTest();
    SetBackground(1);
    WriteCodes(Str("`") + Str(std::string(1, c.code)) + "x");
    EXPECT_EQ(ScreenRowText(1).substr(0, 2), "x ") << c.code;
    EXPECT_EQ(ScreenAttribute(1, 1), 0x10 | c.foreground) << c.code;
    EXPECT_EQ(CurrentAttribute(), 0x10 | c.foreground) << c.code;  // persists after the call
  }
}

TEST_F(MarkupWriter, ForegroundCodeAfterBlinkEndsTheBlinking) {
  WriteCodes("`bA`!B");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x84);
  EXPECT_EQ(ScreenAttribute(2, 1), 0x0B);
}

TEST_F(MarkupWriter, BackgroundCodesConsumeTheirDigit) {
  struct Case {
    const char* text;
    std::uint8_t attribute;  // of the x, starting from yellow on red
  } cases[] = {
      {"`r1x", 0x1E}, {"`r7x", 0x7E},
      {"`r0x", 0x0E}, {"`r8x", 0x0E},  // only the low three bits count: black
      {"`r9x", 0x4E}, {"`rqx", 0x4E},  // consumed, no effect
  };
  for (const auto& c : cases) {
    ResetConsoleForTest();
    SetForeground(14);
    SetBackground(4);
    WriteCodes(c.text);
    EXPECT_EQ(ScreenRowText(1).substr(0, 2), "x ") << c.text;
    EXPECT_EQ(ScreenAttribute(1, 1), c.attribute) << c.text;
  }
}

TEST_F(MarkupWriter, CodesCutOffByTheEndOfTheString) {
  SetBackground(2);
  WriteCodes("ab`r");  // background code without its digit: nothing
  EXPECT_EQ(CurrentAttribute(), 0x27);
  WriteCodes("cd`");  // lone backtick: nothing
  EXPECT_EQ(ScreenRowText(1).substr(0, 5), "abcd ");
  EXPECT_EQ(CursorColumn(), 5);
}

TEST_F(MarkupWriter, UnknownCodesAreSwallowedAndTheNextCharacterShown) {
  // Two backticks make a code with no effect; capital B and R are no codes.
  WriteCodes("``x`By`Rz`?w");
  EXPECT_EQ(ScreenRowText(1).substr(0, 5), "xyzw ");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x07);
}

TEST_F(MarkupWriter, ProductNameInTwoColours) {
  const Str name = "`!M`3irovane `!R`3esort";
  WriteCodes(name);
  EXPECT_EQ(ScreenRowText(1).substr(0, 16), "Mirovane Resort ");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x0B);
  EXPECT_EQ(ScreenAttribute(2, 1), 0x03);
  EXPECT_EQ(ScreenAttribute(10, 1), 0x0B);  // the R is text, not a background code
  EXPECT_EQ(ScreenAttribute(11, 1), 0x03);
  EXPECT_EQ(StripCodes(name), "Mirovane Resort");
}

TEST_F(MarkupWriter, ClearScreenCodeInEitherCase) {
  for (const char* text : {"`Cx", "`cx"}) {
    Scribble();
    SetBackground(1);
    MoveCursor(40, 20);
    WriteCodes(text);
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' ')) << text;
    EXPECT_EQ(ScreenRowText(3)[0], 'x') << text;
    EXPECT_EQ(ScreenAttribute(80, 25), 0x17) << text;
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), 2);
  }
}

TEST_F(MarkupWriter, LineBreakCodeAndFormFeed) {
  MoveCursor(10, 4);
  WriteCodes("a`\\b");
  EXPECT_EQ(ScreenRowText(4)[9], 'a');
  EXPECT_EQ(ScreenRowText(5)[0], 'b');
  Scribble();
  MoveCursor(10, 4);
  WriteCodes("q\fz");
  EXPECT_EQ(ScreenRowText(1).substr(0, 2), "z ");
  EXPECT_EQ(ScreenRowText(4), std::string(80, ' '));
}

TEST_F(MarkupWriter, TabsStopAtMultiplesOfEight) {
  struct Case {
    int column, row;
    int endColumn, endRow;
  } cases[] = {
      {1, 1, 8, 1},   {7, 1, 8, 1},  {8, 1, 16, 1}, {9, 1, 16, 1},
      {79, 1, 80, 1}, {80, 1, 8, 2},  // writes the space at 80, wraps, goes on to column 8
  };
  for (const auto& c : cases) {
    ResetConsoleForTest();
    for (auto& row : gScreen.cells) row[c.column - 1].character = '.';
    SetBackground(3);
    MoveCursor(c.column, c.row);
    WriteCodes("\t");
    EXPECT_EQ(CursorColumn(), c.endColumn) << "from " << c.column;
    EXPECT_EQ(CursorRow(), c.endRow) << "from " << c.column;
    // At least one space, written in the current colours.
    EXPECT_EQ(ScreenRowText(c.row)[c.column - 1], ' ') << "from " << c.column;
    EXPECT_EQ(ScreenAttribute(c.column, c.row), 0x37) << "from " << c.column;
  }
}

TEST_F(MarkupWriter, ControlCharactersActAsTheConsoleTreatsThem) {
  WriteCodes("ab\bc\rd\ne");
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "dc ");
  EXPECT_EQ(ScreenRowText(2).substr(0, 3), " e ");
}

TEST_F(MarkupWriter, WriteCodesLnEndsTheLine) {
  MoveCursor(5, 2);
  WriteCodesLn("`4hi");
  EXPECT_EQ(ScreenRowText(2).substr(4, 2), "hi");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST(StripCodes, LeavesTheVisibleText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"ab`", "ab"},
      {"``x", "x"},
      {"`c`\\x`%y", "xy"},
      {"`r1blue", "blue"},
      {"`R1x", "x"},  // R drops one more, though the writer shows it
      {"`r", ""},
      {"a`r", "a"},
      {"\t\f\x1b[1m", "\t\f\x1b[1m"},  // tabs, form feeds and sequences stay
  };
  for (const auto& c : cases) EXPECT_EQ(StripCodes(c.in).str(), c.out) << c.in;
}

TEST(CenterCodes, PadsBothSidesEqually) {
  const Str menuItem = "`9[`!I`9]install";
  const Str centred = CenterCodes(menuItem, 74);
  EXPECT_EQ(centred, Str(32, ' ') + menuItem + Str(32, ' '));

  EXPECT_EQ(CenterCodes("abc", 8), "  abc  ");  // odd difference: one column narrower
  EXPECT_EQ(CenterCodes("abc", 9), "   abc   ");
  EXPECT_EQ(CenterCodes("abcdef", 4), "abcdef");  // wider than the field: unchanged
  EXPECT_EQ(CenterCodes("abc", -10), "abc");
  EXPECT_EQ(CenterCodes("`4x", 3), " `4x ");  // codes count for nothing

  const Str wide = CenterCodes(Str(200, 'x'), 400);
  EXPECT_EQ(wide.size(), Str::kMaxLength);  // cut to the string limit
  EXPECT_EQ(wide.Substr(0, 100), Str(100, ' '));
}

}  // namespace
