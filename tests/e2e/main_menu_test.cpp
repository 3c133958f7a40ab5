// The real korvacfg at its main menu, under a pseudo-terminal: the screen cell
// by cell, the keys it takes and ignores, and every way out giving the terminal
// back as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/support/terminal_harness.h"

namespace e2e {
namespace {

// A run of equal cells on one row: columns `first` to `last` hold `text`
// (one character repeated, or exactly last - first + 1 characters) in `attribute`.
struct Run {
  int first;
  int last;
  std::string text;  // code page 437
  int attribute;
};

struct RowRuns {
  int row;
  std::vector<Run> runs;
};

const std::string kFull = "\xDB";
const std::string kLowerHalf = "\xDC";
const std::string kUpperHalf = "\xDF";

// The screen after start: the title picture (rows 1-11), the title line, the
// items and the prompt.
const std::vector<RowRuns> kMenuScreen = {
    {1, {{1, 80, " ", 0x00}}},
    {2,
     {{1, 2, " ", 0x00},
      {3, 71, kFull, 0x03},
      {72, 72, kLowerHalf, 0x3E},
      {73, 78, kFull, 0x0E},
      {79, 80, " ", 0x00}}},
    {3,
     {{1, 2, " ", 0x00},
      {3, 18, kFull, 0x03},
      {19, 19, "~", 0x38},
      {20, 55, kFull, 0x03},
      {56, 56, "~", 0x38},
      {57, 71, kFull, 0x03},
      {72, 72, kUpperHalf, 0x3E},
      {73, 78, kFull, 0x0E},
      {79, 80, " ", 0x00}}},
    {4,
     {{1, 2, " ", 0x00},
      {3, 73, kFull, 0x03},
      {74, 77, kUpperHalf, 0x3E},
      {78, 78, kFull, 0x03},
      {79, 80, " ", 0x00}}},
    {5, {{1, 2, " ", 0x00}, {3, 78, kFull, 0x01}, {79, 80, " ", 0x00}}},
    {6, {{1, 2, " ", 0x00}, {3, 78, kFull, 0x0E}, {79, 80, " ", 0x00}}},
    {7, {{1, 2, " ", 0x00}, {3, 78, "\xB2", 0x0E}, {79, 80, " ", 0x00}}},
    {8, {{1, 2, " ", 0x00}, {3, 78, "\xB1", 0x0E}, {79, 80, " ", 0x00}}},
    {9, {{1, 2, " ", 0x00}, {3, 78, "\xB0", 0x0E}, {79, 80, " ", 0x00}}},
    {10,
     {{1, 27, " ", 0x07},
      {28, 28, "M", 0x0B},
      {29, 36, "irovane ", 0x03},
      {37, 37, "R", 0x0B},
      {38, 43, "esort ", 0x03},
      {44, 44, "C", 0x0B},
      {45, 77, "onfig" + std::string(28, ' '), 0x03},
      {78, 80, " ", 0x00}}},
    {11, {{1, 10, " ", 0x00}, {11, 72, " ", 0x0F}, {73, 80, " ", 0x07}}},
    {12, {{1, 80, " ", 0x07}}},
    {13,
     {{1, 32, " ", 0x03},
      {33, 33, "[", 0x09},
      {34, 34, "I", 0x0B},
      {35, 75, "]install" + std::string(33, ' '), 0x09},
      {76, 80, " ", 0x07}}},
    {14,
     {{1, 33, std::string(32, ' ') + "[", 0x09},
      {34, 34, "U", 0x0B},
      {35, 76, "]ninstall" + std::string(33, ' '), 0x09},
      {77, 80, " ", 0x07}}},
    {15,
     {{1, 33, std::string(32, ' ') + "[", 0x09},
      {34, 34, "Q", 0x0B},
      {35, 38, "]uit", 0x09},
      {39, 80, " ", 0x07}}},
    {16, {{1, 80, " ", 0x07}}},
    {17, {{1, 32, " ", 0x09}, {33, 80, " ", 0x07}}},
    {18,
     {{1, 17, " ", 0x09},
      {18, 18, "Y", 0x0B},
      {19, 28, "our choice", 0x03},
      {29, 29, "?", 0x0B},
      {30, 33, "   [", 0x09},
      {34, 34, "I", 0x0B},
      {35, 38, "] : ", 0x09},
      {39, 80, " ", 0x07}}},
};

// Compares the screen with the runs. A space shows only its background, so for
// spaces only the background is compared; other glyphs also need their foreground
// and blink.
void ExpectRuns(const TerminalSession& term, const std::vector<RowRuns>& rows) {
  for (const auto& [row, runs] : rows) {
    for (const auto& run : runs) {
      for (int column = run.first; column <= run.last; ++column) {
        const char expected = run.text.size() == 1
                                  ? run.text[0]
                                  : run.text.at(static_cast<std::size_t>(column - run.first));
        const Cell cell = term.CellAt(column, row);
        const int attribute = PcAttribute(cell);
        SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
        ASSERT_EQ(cell.cp437, static_cast<unsigned char>(expected));
        if (expected == ' ') {
          ASSERT_EQ(attribute & 0x70, run.attribute & 0x70) << "background";
        } else {
          ASSERT_EQ(attribute, run.attribute);
        }
      }
    }
  }
}

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    ASSERT_EQ(RunProgram({MakeDemoGamePath(), dir_.Path()}, &output), 0) << output;
    StartOptions options;
    options.program = dir_ / "RESORT/korvacfg";
    options.workingDirectory = dir_ / "RESORT";
    ASSERT_TRUE(term_.Start(options)) << term_.LastError();
    ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe();
  }

  void ExpectWaitingAtThePrompt() {
    const Cursor cursor = term_.CursorState();
    EXPECT_EQ(cursor.row, 18);
    EXPECT_EQ(cursor.column, 39);
    EXPECT_TRUE(cursor.visible);
    EXPECT_TRUE(term_.Running());
  }

  // After the end: the exit code, a visible cursor below the last text, and
  // the terminal's modes as they were before the start.
  void ExpectEnded(int code, int lastTextRow) {
    ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
    EXPECT_TRUE(term_.Exit().exited) << term_.Describe();
    EXPECT_EQ(term_.Exit().code, code);
    const Cursor cursor = term_.CursorState();
    EXPECT_TRUE(cursor.visible);
    EXPECT_GT(cursor.row, lastTextRow);
    EXPECT_EQ(cursor.column, 1);
    std::string difference;
    EXPECT_TRUE(term_.ModesRestored(&difference)) << difference;
  }

  ScratchDir dir_;
  TerminalSession term_;
};

TEST_F(MainMenu, ShowsTitlePictureMenuAndPrompt) {
  ExpectRuns(term_, kMenuScreen);
  for (int row = 19; row <= 25; ++row) {
    EXPECT_EQ(term_.RowText(row), std::string(80, ' ')) << "row " << row;
  }
  ExpectWaitingAtThePrompt();
}

// A key and a name for its test.
struct NamedKey {
  std::string name;
  std::string bytes;
};

void PrintTo(const NamedKey& key, std::ostream* out) {
  *out << key.name;
}

std::string KeyName(const testing::TestParamInfo<NamedKey>& info) {
  return info.param.name;
}

class MainMenuQuit : public MainMenu, public ::testing::WithParamInterface<NamedKey> {};

TEST_P(MainMenuQuit, SaysFarewellAndEndsWithCodeZero) {
  term_.SendKeys(GetParam().bytes);
  ExpectEnded(0, 20);
  ExpectRuns(term_, {{20,
                      {{1, 2, " ", 0x00},
                       {3, 3, "T", 0x0B},
                       {4, 20, "hanks for trying ", 0x03},
                       {21, 21, "M", 0x0B},
                       {22, 36, "irovane Resort.", 0x03}}}});
  EXPECT_EQ(term_.RowText(19), std::string(80, ' '));
  EXPECT_EQ(term_.RowText(18).substr(0, 40), "                 Your choice?   [I] :   ");
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuQuit,
                         ::testing::Values(NamedKey{"q", "q"}, NamedKey{"Q", "Q"},
                                           NamedKey{"PgDn", std::string(keys::kPageDown)}),
                         KeyName);

TEST_F(MainMenu, CtrlCEndsWithCaretCAndCode255) {
  term_.SendKeys(keys::kCtrlC);
  ExpectEnded(255, 18);
  EXPECT_EQ(term_.RowText(18).substr(0, 41), "                 Your choice?   [I] : ^C ");
  EXPECT_EQ(term_.RowText(19), std::string(80, ' '));
  // In the colours of the prompt's last code, white, as every console write.
  EXPECT_EQ(PcAttribute(term_.CellAt(39, 18)), 0x0F);
  EXPECT_EQ(PcAttribute(term_.CellAt(40, 18)), 0x0F);
}

class MainMenuSignal : public MainMenu, public ::testing::WithParamInterface<int> {};

TEST_P(MainMenuSignal, EndsLikeCtrlC) {
  term_.SendSignal(GetParam());
  ExpectEnded(255, 18);
  EXPECT_EQ(term_.RowText(18).substr(0, 41), "                 Your choice?   [I] : ^C ");
}

INSTANTIATE_TEST_SUITE_P(BreakSignals, MainMenuSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(MainMenu, EndOfInputEndsWithCode255) {
  term_.HangUp();
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_TRUE(term_.Exit().exited) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 255);
}

// Keys that are none of I, U, Q and Enter, and extended keys whose scan codes
// are no such letter: nothing happens, not even a byte of output.
TEST_F(MainMenu, IgnoresOtherKeys) {
  const std::string screen = term_.ScreenText();
  const std::vector<std::string_view> ignored = {
      "x",
      "1",
      " ",
      keys::kTab,
      keys::kEsc,
      keys::kBackspace,
      "\xc3\xa9",
      keys::kLeft,
      keys::kRight,
      keys::kUp,
      keys::kDown,
      keys::kHome,
      keys::kHomeVt220,
      keys::kHomeSs3,
      keys::kEnd,
      keys::kInsert,
      keys::kDelete,
      keys::kF1,
      keys::kF10,
      "\x1b[24~",
  };
  for (std::string_view key : ignored) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    term_.MarkOutput();
    term_.SendKeys(key);
    ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe();
    EXPECT_EQ(term_.OutputSinceMark(), "");
    EXPECT_EQ(term_.ScreenText(), screen);
    ExpectWaitingAtThePrompt();
  }
}

// Enter, I in either case and PgUp open the install dialogue, U the removal.
struct Choice {
  std::string name;
  std::string bytes;
  bool install;
};

void PrintTo(const Choice& choice, std::ostream* out) {
  *out << choice.name;
}

class MainMenuChoice : public MainMenu, public ::testing::WithParamInterface<Choice> {};

TEST_P(MainMenuChoice, OpensItsDialogue) {
  const std::string menu = term_.ScreenText();
  term_.MarkOutput();
  term_.SendKeys(GetParam().bytes);
  ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe();
  EXPECT_NE(term_.ScreenText(), menu) << "the key did nothing";
  EXPECT_EQ(term_.RowText(18).find("Uninstalling this IGM.") != std::string::npos,
            !GetParam().install)
      << term_.Describe();
  EXPECT_NE(term_.RowText(20).find("Please specify which directory PLANETS.DAT is in."),
            std::string::npos)
      << term_.Describe();
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuChoice,
                         ::testing::Values(Choice{"Enter", "\r", true}, Choice{"i", "i", true},
                                           Choice{"I", "I", true},
                                           Choice{"PgUp", std::string(keys::kPageUp), true},
                                           Choice{"u", "u", false}, Choice{"U", "U", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MainMenu, WaitingCostsNoCpuTime) {
  const long before = term_.CpuTicks();
  ASSERT_GE(before, 0);
  term_.Pump(1s);
  const long after = term_.CpuTicks();
  // One clock tick is 10 ms; a polling loop would use many in a second.
  EXPECT_LE(after - before, 1) << "ticks used while waiting at the menu";
  ExpectWaitingAtThePrompt();
}

}  // namespace
}  // namespace e2e
