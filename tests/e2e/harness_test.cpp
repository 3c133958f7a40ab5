// The terminal harness itself, proven on /bin/sh printing known sequences, so
// that a failing end-to-end test points at the program and not at the harness.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/support/terminal_harness.h"

namespace e2e {
namespace {

// Starts /bin/sh -c SCRIPT under the harness.
bool StartShell(TerminalSession& term, const std::string& script,
                std::vector<std::pair<std::string, std::string>> environment = {},
                const std::string& directory = "") {
  StartOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  options.environment = std::move(environment);
  options.workingDirectory = directory;
  return term.Start(options);
}

TEST(TerminalHarness, ReportsPaletteIndicesBoldAndBlink) {
  TerminalSession term;
  // The doubled backslash leaves \033 for the shell's own printf to turn into an escape byte. The
  // trailing read keeps the shell alive and blocked on input; without it the shell would exit once
  // it had printed, and there would be no waiting program for WaitUntilReady to find.
  ASSERT_TRUE(StartShell(term,
                         "printf '\\033[31;44mR\\033[92;105mG\\033[0;1;33;40mB"
                         "\\033[0;5;37;41mX\\033[0mD'; read x"))
      << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();

  struct Expected {
    int column;
    char32_t character;
    int foreground, background;
    bool bold, blink;
  };
  // Bright colours continue the index after the eight plain ones: SGR 92 gives 92 - 90 + 8 = 10,
  // and 105 gives 105 - 100 + 8 = 13. The reset before D clears the colours and blink set for X,
  // so its cell must report the default colour and not index 0 or 7.
  const Expected cases[] = {
      {1, U'R', 1, 4, false, false},
      {2, U'G', 10, 13, false, false},  // SGR 90-97 and 100-107 are indices 8-15
      {3, U'B', 3, 0, true, false},     // bold keeps the low index
      {4, U'X', 7, 1, false, true},
      {5, U'D', kDefaultColour, kDefaultColour, false, false},
  };
  for (const auto& want : cases) {
    // Names the column in a failure message, since the expectations below are shared by all five
    // cells.
    SCOPED_TRACE(want.column);
    Cell cell = term.CellAt(want.column, 1);
    EXPECT_EQ(cell.character, want.character);
    EXPECT_EQ(cell.foreground, want.foreground);
    EXPECT_EQ(cell.background, want.background);
    EXPECT_EQ(cell.bold, want.bold);
    EXPECT_EQ(cell.blink, want.blink);
  }
  // As PC attributes: ANSI red on blue is PC red (4) on PC blue (1).
  EXPECT_EQ(PcAttribute(term.CellAt(1, 1)), 0x14);
  EXPECT_EQ(PcAttribute(term.CellAt(3, 1)), 0x06);  // ANSI yellow is PC brown
  // Blink is the top bit, the background the next three and the foreground the low four: 0x80 + (4
  // << 4) + 7 = 0xC7. ANSI red is 1 but PC red is 4, because the two orders swap the red and blue
  // bits.
  EXPECT_EQ(PcAttribute(term.CellAt(4, 1)), 0xC7);  // blink, PC red background
  EXPECT_EQ(PcAttribute(term.CellAt(2, 1)), -1);    // a bright background has no PC form
  EXPECT_EQ(PcAttribute(term.CellAt(5, 1)), -1);
}

TEST(TerminalHarness, FollowsCursorPositionVisibilityAndShape) {
  TerminalSession term;
  // The script has two stages divided by a read, so the first cursor state stays put until the
  // test sends Enter. Every property differs between the stages, which shows that the second check
  // does not see leftovers of the first.
  ASSERT_TRUE(StartShell(term,
                         "printf '\\033[5;10H\\033[?25l\\033[3 q'; read x;"
                         "printf '\\033[20;1H\\033[?25h\\033[2 q'; read y"))
      << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  // The escape sequence gives the row first, so 5;10H means row 5, column 10.
  Cursor cursor = term.CursorState();
  EXPECT_EQ(cursor.column, 10);
  EXPECT_EQ(cursor.row, 5);
  EXPECT_FALSE(cursor.visible);
  EXPECT_EQ(cursor.shape, CursorShape::kUnderline);
  EXPECT_TRUE(cursor.blinking);  // DECSCUSR 3 is a blinking underline

  term.SendKeys(keys::kEnter);
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  cursor = term.CursorState();
  EXPECT_EQ(cursor.row, 20);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
  // DECSCUSR 2 is the steady block, so the shape and the blinking must both change from the
  // underline before.
  EXPECT_EQ(cursor.shape, CursorShape::kBlock);
  EXPECT_FALSE(cursor.blinking);
}

TEST(TerminalHarness, ReadsRowsAsUtf8AndAsCodePage437) {
  TerminalSession term;
  ASSERT_TRUE(StartShell(term, "printf '\\033[3;2H█▄▀░ ☺⌂é'; read x")) << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  // RowText returns UTF-8, so the length to cut is counted in bytes: one blank cell and then 21
  // bytes for the eight characters.
  EXPECT_EQ(term.RowText(3).substr(0, 1 + std::string("█▄▀░ ☺⌂é").size()), " █▄▀░ ☺⌂é");
  // The cells add up as 1 blank + 8 characters + 71 blanks = 80, but the bytes as 1 + 21 + 71 =
  // 93.
  EXPECT_EQ(term.RowText(3).size(), 1 + std::string("█▄▀░ ☺⌂é").size() + 71);  // 80 cells
  // In code page 437 a character is a single byte, also for the signs in the control range: the
  // smiling face is 0x01 and the house 0x7F. The ten bytes are the leading blank, the eight
  // characters and one blank after them.
  EXPECT_EQ(term.RowBytes(3).substr(0, 10), std::string(" \xDB\xDC\xDF\xB0 \x01\x7F\x82 ", 10));
  EXPECT_EQ(term.RowBytes(3).size(), 80u);
  EXPECT_EQ(term.CellAt(2, 3).cp437, 0xDB);
}

// A quiet program that is sleeping, not waiting for input, is not ready.
TEST(TerminalHarness, ReadyOnlyWhenWaitingForInput) {
  TerminalSession term;
  // The half-second pause has no output and no read. A harness that took silence for readiness
  // would return after "first" and miss the rest of the row.
  ASSERT_TRUE(StartShell(term, "printf first; sleep 0.5; printf ' second'; read x"))
      << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  EXPECT_EQ(term.RowText(1).substr(0, 12), "first second");
}

TEST(TerminalHarness, WaitsForTextWithATimeout) {
  TerminalSession term;
  // The text comes after a delay, so the first wait has to follow the screen as it changes and
  // cannot pass on a single look.
  ASSERT_TRUE(StartShell(term, "sleep 0.2; printf '\\033[7;5Hhello'; read x")) << term.LastError();
  EXPECT_TRUE(term.WaitForText("hello"));
  EXPECT_TRUE(term.WaitForTextOnRow(7, "hello", 1s));
  // The text is already on row 7 by now, so a wait that ignored its row argument would wrongly
  // succeed here.
  EXPECT_FALSE(term.WaitForTextOnRow(6, "hello", 200ms));
  EXPECT_FALSE(term.WaitForText("goodbye", 200ms));
}

TEST(TerminalHarness, GivesEnvironmentWorkingDirectoryAndExitCode) {
  ScratchDir dir;
  TerminalSession term;
  ASSERT_TRUE(StartShell(term,
                         "printf '%s|%s|%s' \"$PWD\" \"$KORVA_PROBE\" \"$TERM\"; read x; exit 7",
                         {{"KORVA_PROBE", "probe value"}}, dir.Path()))
      << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  EXPECT_NE(term.RowText(1).find(dir.Path() + "|probe value|xterm-256color"), std::string::npos)
      << term.Describe();
  // The carriage return completes the line that read waits for; the shell then goes on to exit 7.
  term.SendKeys("typed\r");
  ASSERT_TRUE(term.WaitForExit()) << term.Describe();
  EXPECT_TRUE(term.Exit().exited);
  EXPECT_EQ(term.Exit().code, 7);
  EXPECT_FALSE(term.Running());
}

TEST(TerminalHarness, ReportsAStartFailure) {
  TerminalSession term;
  StartOptions options;
  options.program = "/nonexistent/korvacfg";
  // A program that cannot be started must fail in Start itself, not show up later as a child that
  // ended early.
  EXPECT_FALSE(term.Start(options));
  EXPECT_NE(term.LastError().find("/nonexistent/korvacfg"), std::string::npos);
}

TEST(TerminalHarness, ReportsDeathBySignal) {
  TerminalSession term;
  ASSERT_TRUE(StartShell(term, "printf waiting; read x")) << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.SendSignal(SIGTERM);
  ASSERT_TRUE(term.WaitForExit()) << term.Describe();
  // A death by signal must be told apart from an ordinary exit: exited is false, and the signal
  // number is what counts.
  EXPECT_FALSE(term.Exit().exited);
  EXPECT_EQ(term.Exit().signal, SIGTERM);
}

TEST(TerminalHarness, TellsWhetherTerminalModesWereGivenBack) {
  {
    TerminalSession term;
    // The shell changes the modes and puts them back before it exits, so the comparison must look
    // at the final state and not at whether a change ever happened.
    ASSERT_TRUE(StartShell(term, "saved=$(stty -g); stty raw -echo; stty \"$saved\"; exit 0"))
        << term.LastError();
    ASSERT_TRUE(term.WaitForExit()) << term.Describe();
    std::string difference;
    EXPECT_TRUE(term.ModesRestored(&difference)) << difference;
  }
  {
    TerminalSession term;
    ASSERT_TRUE(StartShell(term, "stty raw -echo; exit 0")) << term.LastError();
    ASSERT_TRUE(term.WaitForExit()) << term.Describe();
    std::string difference;
    EXPECT_FALSE(term.ModesRestored(&difference));
    // Raw mode without echo clears flags such as ICANON and ECHO, which live in c_lflag, so the
    // description of the difference has to name that field.
    EXPECT_NE(difference.find("c_lflag"), std::string::npos) << difference;
  }
}

TEST(TerminalHarness, HangUpEndsAReadingProgram) {
  TerminalSession term;
  ASSERT_TRUE(StartShell(term, "read x; exit 0")) << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.HangUp();
  ASSERT_TRUE(term.WaitForExit()) << term.Describe();
  // Death by SIGHUP and a nonzero exit code both pass; what must not happen is an exit with 0, as
  // if a line had been read.
  EXPECT_FALSE(term.Exit().exited && term.Exit().code == 0) << "read should fail on a hang-up";
}

TEST(TerminalHarness, MeasuresCpuTime) {
  TerminalSession term;
  ASSERT_TRUE(StartShell(term, "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done; read x"))
      << term.LastError();
  // The shell reaches its read only after 200000 rounds of the loop, so this wait is given a
  // longer limit of its own.
  ASSERT_TRUE(term.WaitUntilReady(30s)) << term.Describe();
  const long busy = term.CpuTicks();
  EXPECT_GT(busy, 0);
  // The shell is now blocked in read, so its tick count should stand still during this pause; one
  // tick of difference is tolerated.
  term.Pump(300ms);
  EXPECT_LE(term.CpuTicks() - busy, 1) << "a program blocked in read uses no CPU time";
}

TEST(TerminalHarness, KeepsTheRawOutput) {
  TerminalSession term;
  ASSERT_TRUE(StartShell(term, "printf 'one'; read x; printf '\\033[1mtwo'; read y"))
      << term.LastError();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  // The mark is set while the shell is blocked in its first read, so "one" lies before it and
  // "two" can only come after it. Marking after the key was sent could lose the start of the new
  // output.
  term.MarkOutput();
  term.SendKeys("\r");
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  EXPECT_NE(term.Output().find("one"), std::string::npos);
  // The escape sequence must still be there as bytes, which the interpreted screen could not show.
  EXPECT_NE(term.OutputSinceMark().find("\x1b[1mtwo"), std::string::npos);
  EXPECT_EQ(term.OutputSinceMark().find("one"), std::string::npos);
}

}  // namespace
}  // namespace e2e
