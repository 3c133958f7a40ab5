// ANSI escape sequences inside markup strings, written through WriteCodes onto
// screen memory: colours, cursor moves, saving the cursor, clearing, and the
// rules for collecting a sequence.
#include "console/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_services.h"
#include "console/markup_writer.h"
#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

// An escape character in front of `rest` (kept apart so that no hex escape
// swallows the letters after it).
Str Esc(const std::string& rest) {
  return Str("\x1b" + rest);
}

class AnsiInterpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsoleForTest();
    SetForeground(14);  // yellow on blue, so that every change shows
    SetBackground(1);
  }
};

TEST_F(AnsiInterpreter, AttributeSequences) {
  struct Case {
    const char* sequence;
    std::uint8_t attribute;
  } cases[] = {
      {"[0;1;31m", 0x0C},  // light red on black
      {"[0;1m", 0x0F},     // white on black
      {"[1;31m", 0x1C},    // light red, background kept
      {"[31;1m", 0x14},    // bold comes after the colour was set: red
      {"[1m", 0x18},       // bright form of the last foreground, 0 at start: dark grey
      {"[0m", 0x07},       // light grey on black
      {"[m", 0x18},        // no parameters
      {"[3m", 0x18},       // only parameters of no effect
      {"[100m", 0x07},     // read as 10 then 0: a reset
      {"[41m", 0x4E},
      {"[31;41m", 0x44},
      {"[0;31m", 0x04},  // a foreground after a reset puts
                         // the background to black
      {"[0;44m", 0x17},  // a background after a reset puts the foreground to grey
      {"[5;31m", 0x94},
      {"[1;5;34m", 0x99},
      {"[0;5m", 0x87},
      {"[0;1;5m", 0x0F},  // the last closing step brightens and drops the blink
      {"[0J", 0x07},      // J shares the attribute loop
      {"[37;40;1m", 0x07},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteCodes(Esc(c.sequence) + "x");
    EXPECT_EQ(ScreenRowText(1).substr(0, 2), "x ") << c.sequence;
    EXPECT_EQ(ScreenAttribute(1, 1), c.attribute) << c.sequence;
  }
}

TEST_F(AnsiInterpreter, BoldLastsForOneCallAndLastForegroundForTheRun) {
  WriteCodes(Esc("[1m") + Esc("[32m") + "a");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x1A);  // bold from the earlier sequence: light green
  WriteCodes(Esc("[32m") + "b");
  EXPECT_EQ(ScreenAttribute(2, 1), 0x12);  // a new call starts without bold
  WriteCodes(Esc("[1m") + "c");
  EXPECT_EQ(ScreenAttribute(3, 1), 0x1A);  // the last foreground was kept: green
  EXPECT_EQ(gAnsi.lastFg, 2);
}

TEST_F(AnsiInterpreter, ClearScreenByParameterTwo) {
  MoveCursor(1, 10);
  PutText("junk");
  MoveCursor(30, 12);
  WriteCodes(Esc("[2J") + "x");
  EXPECT_EQ(ScreenRowText(10), std::string(80, ' '));
  EXPECT_EQ(ScreenRowText(1)[0], 'x');
  EXPECT_EQ(ScreenAttribute(80, 25), 0x1E);
}

TEST_F(AnsiInterpreter, CursorMovesAreMadeOnTheBoundAndDroppedPastIt) {
  struct Case {
    const char* sequence;
    int column, row;  // from column 10, row 10
  } cases[] = {
      {"[C", 11, 10},      {"[5C", 15, 10},    {"[12C", 22, 10},    {"[123C", 22, 10},
      {"[0C", 10, 10},     {"[70C", 80, 10},   {"[71C", 10, 10},    {"[9D", 1, 10},
      {"[10D", 10, 10},    {"[D", 9, 10},      {"[9A", 10, 1},      {"[10A", 10, 10},
      {"[A", 10, 9},       {"[15B", 10, 25},   {"[16B", 10, 10},    {"[B", 10, 11},
      {"[H", 1, 1},        {"[5H", 1, 5},      {"[;5H", 5, 1},      {"[3;7H", 7, 3},
      {"[12;34f", 34, 12}, {"[3x7H", 7, 3},    {"[25;80H", 80, 25}, {"[0;5H", 10, 10},
      {"[26;1H", 10, 10},  {"[5;81H", 10, 10}, {"[;H", 1, 1},       {"[7;H", 1, 7},
  };
  for (const auto& c : cases) {
    SetUp();
    MoveCursor(10, 10);
    WriteCodes(Esc(c.sequence));
    EXPECT_EQ(CursorColumn(), c.column) << c.sequence;
    EXPECT_EQ(CursorRow(), c.row) << c.sequence;
  }
}

TEST_F(AnsiInterpreter, TextAfterAMoveIsWrittenThere) {
  WriteCodes(Esc("[3;7Hx") + Esc("[2Cy"));
  EXPECT_EQ(ScreenRowText(3).substr(6, 4), "x  y");
}

TEST_F(AnsiInterpreter, SaveAndRestoreTheCursor) {
  MoveCursor(20, 5);
  WriteCodes(Esc("[u"));  // nothing saved yet: position 0, 0 is off the screen
  EXPECT_EQ(CursorColumn(), 20);
  EXPECT_EQ(CursorRow(), 5);
  WriteCodes(Esc("[s"));
  MoveCursor(1, 20);
  WriteCodes("text" + Esc("[u") + "!");  // the saved place outlives the call
  EXPECT_EQ(ScreenRowText(5)[19], '!');
  EXPECT_EQ(ScreenRowText(20).substr(0, 4), "text");
}

TEST_F(AnsiInterpreter, ClearToLineEndIgnoresParameters) {
  PutText(std::string(80, '#'));
  MoveCursor(5, 1);
  WriteCodes(Esc("[2K") + Esc("[0;1m"));
  EXPECT_EQ(ScreenRowText(1), "####" + std::string(76, ' '));
  EXPECT_EQ(ScreenAttribute(5, 1), 0x1E);
  EXPECT_EQ(CursorColumn(), 5);
}

TEST_F(AnsiInterpreter, SequenceEndingInControlCharacter14IsWrittenOut) {
  MoveCursor(3, 2);
  WriteCodes(Esc("[5\x0e") + "z");
  EXPECT_EQ(ScreenRowText(2).substr(2, 3), "[5\x0e");
  EXPECT_EQ(ScreenRowText(3)[0], 'z');
}

TEST_F(AnsiInterpreter, FinalCharacterOutsideTheSetDoesNotEndTheSequence) {
  WriteCodes(Esc("[1Mabc"));  // collected up to the end of the string
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  WriteCodes(Esc("[31Mxyzm") + "k");  // the m ends it; M and the letters carry no digits
  EXPECT_EQ(ScreenRowText(1).substr(0, 2), "k ");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x14);
}

TEST_F(AnsiInterpreter, SequenceSplitOverTwoCallsIsNotRecognised) {
  WriteCodes(Esc("[3"));
  WriteCodes("1mX");
  EXPECT_EQ(ScreenRowText(1).substr(0, 4), "1mX ");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x1E);
}

TEST_F(AnsiInterpreter, EscapeWithoutBracketIsShownWithTheCharacterAfterIt) {
  WriteCodes(Esc("[1m") + Esc("xy") + Esc("[32m") + "g");
  EXPECT_EQ(ScreenRowText(1).substr(0, 4), "\x1bxyg");
  EXPECT_EQ(ScreenAttribute(4, 1), 0x12);  // the abandoned sequence cleared bold
  WriteCodes("end\x1b");                   // an escape at the very end shows nothing
  EXPECT_EQ(ScreenRowText(1).substr(4, 4), "end ");
}

TEST_F(AnsiInterpreter, CarriageReturnEndsCollectionAndDropsTheText) {
  MoveCursor(5, 1);
  WriteCodes(Esc("[5;3\rab"));
  EXPECT_EQ(ScreenRowText(1).substr(4, 3), "ab ");  // the return itself is not written
  // What was collected before the return or a second escape does not reach
  // the next sequence: its 5 would make the text blink.
  for (const char* cut : {"\r", "\x1b"}) {
    SetUp();
    WriteCodes(Esc("[5") + cut + Esc("[1m") + "x");
    EXPECT_EQ(ScreenAttribute(1, 1), 0x18) << int(cut[0]);
  }
}

TEST_F(AnsiInterpreter, MarkupInsideASequenceActsAndIsNotCollected) {
  WriteCodes(Esc("[1`\\;3\t1m") + "x");
  // The line break and the tab acted; the sequence was [1;31m: light red.
  EXPECT_EQ(ScreenRowText(2).substr(0, 8), "       x");
  EXPECT_EQ(ScreenAttribute(8, 2), 0x1C);

  SetUp();
  MoveCursor(1, 5);
  WriteCodes(Esc("[3\f1mx"));  // a form feed clears, collection goes on
  EXPECT_EQ(ScreenRowText(1)[0], 'x');
  EXPECT_EQ(ScreenAttribute(1, 1), 0x14);
}

TEST_F(AnsiInterpreter, ClearScreenCodeEndsTheSequenceAndBold) {
  WriteCodes(Esc("[31`cm"));
  EXPECT_EQ(ScreenRowText(3)[0], 'm');
  EXPECT_EQ(ScreenAttribute(1, 3), 0x1E);
  WriteCodes(Esc("[1m`C") + Esc("[32m") + "g");
  EXPECT_EQ(ScreenAttribute(1, 3), 0x12);  // green, not light green
}

TEST_F(AnsiInterpreter, SequenceLongerThan255KeepsItsFirst255) {
  // A markup string is itself capped at 255, so a sequence filling one is
  // simply never ended: nothing is written.
  WriteCodes(Esc("[" + std::string(300, ';') + "m"));
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  EXPECT_EQ(gAnsi.escapeText.size(), 254u);

  // Fed one character at a time, 300 separators: the final m still ends it, but
  // the kept text ends in a separator, so it is not understood and shown.
  BeginEscape();
  for (char c : "[" + std::string(300, ';') + "m") TakeEscapeChar(c);
  const std::string kept = "[" + std::string(254, ';');
  EXPECT_EQ(ScreenRowText(1), kept.substr(0, 80));
  EXPECT_EQ(ScreenRowText(4).substr(0, 16), kept.substr(240) + " ");
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_FALSE(gAnsi.inEscape);
  EXPECT_TRUE(gAnsi.escapeText.empty());
}

}  // namespace
