// Windows of every size: 80 x 24 shows the 24 rows around the cursor, a
// smaller window only the size it needs, and a window resized at any moment
// of a dialogue shows the dialogue whole again.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"

namespace e2e {
namespace {

// What a screen shows, with the random part of the scratch directory's name
// masked, so that two games' screens compare.
struct Snapshot {
  std::vector<std::string> rows;  // code page 437, a byte a column; rows[0] is row 1
  Cursor cursor;
};

std::string Masked(std::string text) {
  for (const std::string& name : {std::string("korvacfg-e2e-"), std::string("KORVACFG-E2E-")}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      text.replace(at + name.size(), 6, "######");
    }
  }
  return text;
}

Snapshot Take(const TerminalSession& term) {
  Snapshot snapshot;
  for (int row = 1; row <= term.Rows(); ++row) snapshot.rows.push_back(Masked(term.RowBytes(row)));
  snapshot.cursor = term.CursorState();
  return snapshot;
}

// The window of 24 rows must show rows 1-24 of the whole screen, or rows 2-25
// while the cursor is on row 25, with the cursor where it is there.
void ExpectViewOf(const Snapshot& whole, const Snapshot& view, const std::string& step) {
  ASSERT_EQ(whole.rows.size(), 25u);
  ASSERT_EQ(view.rows.size(), 24u);
  const int top = whole.cursor.row == 25 ? 1 : 0;
  for (int row = 0; row < 24; ++row) {
    EXPECT_EQ(view.rows[row], whole.rows[row + top]) << step << ", row " << row + 1;
  }
  EXPECT_EQ(view.cursor.row, whole.cursor.row - top) << step;
  EXPECT_EQ(view.cursor.column, whole.cursor.column) << step;
  EXPECT_EQ(view.cursor.visible, whole.cursor.visible) << step;
  EXPECT_EQ(view.cursor.shape, whole.cursor.shape) << step;
}

class WindowSize : public DialogueTest {
 protected:
  void StartIn(int columns, int rows) {
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    options.columns = columns;
    options.rows = rows;
    ASSERT_TRUE(term_.Start(options)) << term_.LastError();
    Ready();
  }

  void ResizeAndWait(int columns, int rows) {
    term_.Resize(columns, rows);
    Ready();
  }

  // The screen shows the size notice and nothing else.
  void ExpectOnlyTheNotice(int columns, int rows) {
    const std::string text = term_.ScreenText();
    std::string joined;  // the notice's lines, wrapped to the window, as one text
    for (int row = 1; row <= term_.Rows(); ++row) {
      std::string line = term_.RowText(row);
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) joined += line + " ";
    }
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    EXPECT_NE(joined.find("at least 80 x 24."), std::string::npos) << term_.Describe();
    EXPECT_NE(joined.find("This window is " + size), std::string::npos) << term_.Describe();
    EXPECT_EQ(text.find("Directory"), std::string::npos) << term_.Describe();
    EXPECT_EQ(text.find("Resort"), std::string::npos) << term_.Describe();
    EXPECT_FALSE(term_.CursorState().visible);
  }
};

// The same install, step by step, in a window of 80 x 25 and one of 80 x 24:
// every screen of the short window is the view of the whole one.
TEST_F(WindowSize, WholeInstallIn80x24ShowsTheRowsAroundTheCursor) {
  MakeGame({"--no-mail", "--no-settings"});
  const std::string enter(keys::kEnter);
  // Install on planet 2 by way of the full planet 7, remove it again, then a
  // directory without a planet file.
  const std::vector<std::string> steps = {
      "",  // the main menu
      "i", GameDir(), enter, "d", "7",   enter, "y", " ", "2",   enter, "y",
      " ", "u",       enter, "2", enter, " ",   "i", "x", enter, " ",
  };
  std::vector<Snapshot> whole;
  {
    TerminalSession term;
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    ASSERT_TRUE(term.Start(options));
    for (const std::string& keys : steps) {
      term.SendKeys(keys);
      ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
      whole.push_back(Take(term));
    }
  }
  // The dialogues went through every kind of screen: the bottom row was reached.
  bool bottom = false;
  for (const Snapshot& snapshot : whole) bottom = bottom || snapshot.cursor.row == 25;
  EXPECT_TRUE(bottom);

  // Again from the start, in 80 x 24.
  std::filesystem::remove_all(GameDir());
  std::filesystem::remove_all(DoorDir());
  MakeGame({"--no-mail", "--no-settings"});
  StartIn(80, 24);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    term_.SendKeys(steps[i]);
    Ready();
    ExpectViewOf(whole[i], Take(term_), "step " + std::to_string(i) + " (" + steps[i] + ")");
  }
  EXPECT_FALSE(FileExists(MailFile("IGM2.DAT")));  // installed on 2, then removed
  EXPECT_TRUE(FileExists(DoorDir() + "/KORVACFG.DAT"));
  QuitAndExpectCode(0);
}

TEST_F(WindowSize, ResizedOverAndOverDuringTheDirectoryPrompt) {
  MakeGame({"--no-settings"});
  StartIn(80, 25);
  term_.SendKeys("i");
  Expect("Directory :");
  const std::string typed = GameDir().substr(0, 10);
  Press(typed);
  Ready();
  const Snapshot reference = Take(term_);

  struct Window {
    int columns, rows;
  };
  const Window windows[] = {{80, 24}, {60, 20},  {100, 30}, {80, 24}, {79, 24},
                            {80, 23}, {132, 50}, {20, 5},   {80, 25}, {80, 24}};
  for (const Window& window : windows) {
    ResizeAndWait(window.columns, window.rows);
    const std::string name = std::to_string(window.columns) + " x " + std::to_string(window.rows);
    if (window.columns < 80 || window.rows < 24) {
      ExpectOnlyTheNotice(window.columns, window.rows);
      term_.SendKeys("zz");  // typed while nothing can be seen: counts for nothing
      continue;
    }
    const Snapshot now = Take(term_);
    if (window.rows == 24) {
      ExpectViewOf(reference, now, name);
      continue;
    }
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(now.rows[row].substr(0, 80), reference.rows[row]) << name << ", row " << row + 1;
      EXPECT_EQ(now.rows[row].find_first_not_of(' ', 80), std::string::npos) << name;
    }
    for (int row = 25; row < window.rows; ++row) {
      EXPECT_EQ(now.rows[row].find_first_not_of(' '), std::string::npos) << name << ", row " << row;
    }
    EXPECT_EQ(now.cursor.row, reference.cursor.row) << name;
    EXPECT_EQ(now.cursor.column, reference.cursor.column) << name;
  }

  // Several changes in a row, then the last size counts.
  for (const Window& window : {Window{70, 20}, Window{90, 40}, Window{40, 10}, Window{80, 24}}) {
    term_.Resize(window.columns, window.rows);
  }
  Ready();
  ExpectViewOf(reference, Take(term_), "after quick changes");

  // The dialogue goes on where it was, in 80 x 24: none of the z's went in.
  term_.SendKeys(GameDir().substr(10));
  Press(keys::kEnter);
  Expect("Install to planet #1?");
  Press("y");
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
}

TEST_F(WindowSize, StartedInASmallWindowWaitsUntilItGrows) {
  MakeGame();
  StartIn(70, 20);
  ExpectOnlyTheNotice(70, 20);
  term_.SendKeys("q");  // not taken: the menu cannot be seen
  Ready();
  EXPECT_TRUE(term_.Running());
  ResizeAndWait(80, 25);
  EXPECT_NE(term_.ScreenText().find("Your choice?"), std::string::npos) << term_.Describe();
  QuitAndExpectCode(0);
}

TEST_F(WindowSize, CtrlCEndsTheProgramWhileTheNoticeShows) {
  MakeGame();
  StartIn(50, 12);
  ExpectOnlyTheNotice(50, 12);
  term_.SendKeys(keys::kCtrlC);
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 255);
  std::string difference;
  EXPECT_TRUE(term_.ModesRestored(&difference)) << difference;
  EXPECT_TRUE(term_.CursorState().visible);
}

}  // namespace
}  // namespace e2e
