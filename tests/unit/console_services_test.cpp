// Console services on screen memory: the teletype rules, colours, clearing,
// cursor placement, key codes and the stops.
#include "console/console_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/screen_memory.h"
#include "platform/speaker.h"
#include "tests/unit/test_support.h"

namespace {

class ConsoleServices : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
};

TEST_F(ConsoleServices, ControlBytes) {
  PutText("abc");
  PutChar(8);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "abc");  // backspace erases nothing
  PutChar(7);
  EXPECT_EQ(gScreen.bellsPending, 1);
  EXPECT_EQ(CursorColumn(), 3);
  PutChar(10);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 3);  // line feed keeps the column
  PutChar(13);
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(8);
  EXPECT_EQ(CursorColumn(), 1);  // not past column 1
  PutText("x");
  PutLine();
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(ScreenRowText(2)[0], 'x');
}

TEST_F(ConsoleServices, WrapsAfterColumn80) {
  MoveCursor(79, 4);
  PutText("xyz");
  EXPECT_EQ(ScreenRowText(4).substr(78), "xy");
  EXPECT_EQ(ScreenRowText(5)[0], 'z');
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleServices, ScrollsAtRow25InTheCurrentAttribute) {
  PutText("top");
  MoveCursor(1, 25);
  PutText("bottom");
  SetBackground(4);
  PutLine();
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "   ");
  EXPECT_EQ(ScreenRowText(24).substr(0, 6), "bottom");
  EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
  EXPECT_EQ(ScreenAttribute(1, 25), 0x47);
  EXPECT_EQ(ScreenAttribute(80, 25), 0x47);
  EXPECT_EQ(CursorRow(), 25);
  MoveCursor(80, 25);
  PutChar('!');  // the last cell scrolls too
  EXPECT_EQ(ScreenRowText(24)[79], '!');
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleServices, ForegroundAndBlink) {
  struct Case {
    std::uint8_t start, colour, expected;
  };
  const Case cases[] = {
      {0x17, 14, 0x1E},       {0x9E, 2, 0x12},   // 0-15: blink cleared, background kept
      {0x17, 128 + 15, 0x9F}, {0x10, 16, 0x90},  // 16 and above: blink, low four bits
      {0x07, 31, 0x8F},       {0x70, 255, 0xFF},
  };
  for (const Case& c : cases) {
    gConsole.textAttribute = c.start;
    SetForeground(c.colour);
    EXPECT_EQ(CurrentAttribute(), c.expected) << int(c.start) << " " << int(c.colour);
  }
}

TEST_F(ConsoleServices, Background) {
  struct Case {
    std::uint8_t start, colour, expected;
  };
  const Case cases[] = {{0x07, 1, 0x17}, {0x8E, 7, 0xFE}, {0x7F, 0, 0x0F}, {0x07, 12, 0x47}};
  for (const Case& c : cases) {
    gConsole.textAttribute = c.start;
    SetBackground(c.colour);
    EXPECT_EQ(CurrentAttribute(), c.expected) << int(c.start) << " " << int(c.colour);
  }
}

TEST_F(ConsoleServices, WritesUseTheCurrentAttribute) {
  SetForeground(11);
  SetBackground(1);
  PutText("a");
  EXPECT_EQ(ScreenAttribute(1, 1), 0x1B);
}

TEST_F(ConsoleServices, ClearScreenAndClearToLineEnd) {
  PutText("some text");
  MoveCursor(5, 12);
  SetBackground(2);
  ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  EXPECT_EQ(ScreenAttribute(80, 25), 0x27);

  SetBackground(0);
  PutText("0123456789");
  MoveCursor(4, 1);
  ClearToLineEnd();
  EXPECT_EQ(ScreenRowText(1), "012" + std::string(77, ' '));
  EXPECT_EQ(ScreenAttribute(3, 1), 0x07);
  EXPECT_EQ(ScreenAttribute(4, 1), 0x07);
  EXPECT_EQ(ScreenAttribute(80, 1), 0x07);
  EXPECT_EQ(CursorColumn(), 4);
}

TEST_F(ConsoleServices, MoveCursorOffTheScreenIsIgnored) {
  MoveCursor(10, 5);
  const int places[][2] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {255, 255}, {-1, 3}};
  for (const auto& place : places) {
    MoveCursor(place[0], place[1]);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleServices, ExtendedKeyThenItsScanCode) {
  const unsigned char keys[] = {'a', 0, 3, 0, 72};
  KeyboardInject(keys, 5);
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 3);  // a scan code 3 is no Ctrl-Break
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 72);
}

TEST_F(ConsoleServices, ToneSequenceRingsTheStandInBellOnce) {
  gSpeaker = SpeakerState{};
  StartTone(18);  // below 19 Hz nothing sounds
  StopTone();
  EXPECT_EQ(gScreen.bellsPending, 0);
  for (unsigned hertz = 1000; hertz < 1400; hertz += 20) {
    StartTone(hertz);
    StopTone();
  }
  EXPECT_EQ(gScreen.bellsPending, 1);
}

// The stops end the process: each runs in a child, which reports the screen row
// of its last words on stderr as it exits.
void ReportRowOnExit() {
  static int row = 0;
  row = CursorRow();
  std::atexit([] { std::fprintf(stderr, "[%s]", ScreenRowText(row).c_str()); });
}

TEST_F(ConsoleServices, CtrlBreakKeyEndsWithCode255) {
  EXPECT_EXIT(
      {
        const unsigned char keys[] = {3};
        KeyboardInject(keys, 1);
        MoveCursor(1, 4);
        ReportRowOnExit();
        ReadKeyCode();
      },
      ::testing::ExitedWithCode(255), "\\[\\^C +\\]");
}

TEST_F(ConsoleServices, EndOfInputEndsAsCtrlBreakDoes) {
  EXPECT_EXIT(
      {
        MoveCursor(1, 2);
        ReportRowOnExit();
        ReadKeyCode();
      },
      ::testing::ExitedWithCode(255), "\\[\\^C +\\]");
}

TEST_F(ConsoleServices, RuntimeErrorStop) {
  EXPECT_EXIT(
      {
        MoveCursor(1, 7);
        ReportRowOnExit();
        RuntimeErrorStop(2, "ReadLine");
      },
      ::testing::ExitedWithCode(2), "\\[Runtime error 002 at ReadLine\\. +\\]");
}

// AddressSanitizer's allocator ends the process itself when an allocation
// cannot be served and never calls the new handler; there the handler that the
// program installs is called as the C++ runtime would call it.
void AskTooMuch() {
#if defined(__SANITIZE_ADDRESS__)
  std::new_handler handler = std::get_new_handler();
  if (handler != nullptr) handler();
#else
  static volatile std::size_t tooMuch = std::size_t{1} << 62;
  std::string never(tooMuch, 'x');
#endif
}

// An allocation that cannot be served: no exception, the heap-overflow stop
// with its reason, on the screen and in a command alike.
TEST_F(ConsoleServices, AllocationThatFailsIsTheHeapOverflowStop) {
  EXPECT_EXIT(
      {
        MoveCursor(1, 9);
        ReportRowOnExit();
        StopWhenMemoryRunsOut();
        AskTooMuch();
      },
      ::testing::ExitedWithCode(203), "\\[Memory ran out\\. +\\]");
  EXPECT_EXIT(
      {
        gProgramEnd.command = true;
        StopWhenMemoryRunsOut();
        AskTooMuch();
      },
      ::testing::ExitedWithCode(203),
      "korvacfg: Memory ran out\\.\nkorvacfg: Runtime error 203 at Allocate\\.");
}

TEST_F(ConsoleServices, EndProgramExitsWithItsCode) {
  EXPECT_EXIT(EndProgram(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(EndProgram(203), ::testing::ExitedWithCode(203), "");
}

}  // namespace
