// What terminals send besides keys, typed into the fields: Alt keys in their
// several forms, mouse and focus reports, answers to queries; the cursor
// style the terminal had, given back at the end; and REP where the terminal
// repeats characters.
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"

namespace e2e {
namespace {

// Alt keys and reports, none of which may change a field.
const std::vector<std::string> kNoise = {
    "\x1bx",     // Alt+x (ESC and the letter)
    "\x1b\x7f",  // Alt+Backspace
    "\x1b"
    "1",                                 // Alt+1
    "\x1b[1;3D",                         // Alt+Left, xterm
    "\x1b\x1b[C",                        // Alt+Right, rxvt
    "\x1b[M !!",                         // X10 mouse press
    "\x1b[<0;10;5M\x1b[<0;10;5m",        // SGR mouse press and release
    "\x1b[32;10;5M",                     // urxvt mouse
    "\x1b[I\x1b[O",                      // focus in and out
    "\x1b]11;rgb:0000/0000/0000\x1b\\",  // a colour report
    "\x1bP1$r2 q\x1b\\",                 // a late cursor style answer
    "\x1b[99~",                          // a key no PC has
};

class TerminalKeys : public DialogueTest {
 protected:
  void TypeWithNoise(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      term_.SendKeys(text.substr(i, 1));
      term_.SendKeys(kNoise[i % kNoise.size()]);
    }
  }
};

TEST_F(TerminalKeys, AltKeysAndReportsInTheDirectoryFieldChangeNothing) {
  MakeGame();
  Start();
  term_.SendKeys("i");
  Expect("Directory :");
  Ready();
  TypeWithNoise(GameDir());
  for (const std::string& noise : kNoise) term_.SendKeys(noise);
  Ready();
  EXPECT_NE(term_.ScreenText().find("Directory : " + GameDir()), std::string::npos)
      << term_.Describe();
  Press(keys::kEnter);
  Expect("Install to planet #1?");
  // And in the planet number field.
  Press("d");
  Expect("Which planet #");
  Ready();
  TypeWithNoise("12");
  Press(keys::kEnter);
  Expect("Install to planet #12?");
  Press("y");
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM12.DAT")), Entry() + "\r\n");
}

TEST_F(TerminalKeys, EscAloneStillGivesTheProposedValueBack) {
  MakeGame();
  Start();
  term_.SendKeys("i");
  Expect("Directory :");
  Press("x");
  Press(keys::kEsc);
  Expect("CANNOT LOCATE");  // the door folder, proposed, has no planet file
  EXPECT_NE(term_.ScreenText().find("Directory : " + DosDirOf(DoorDir())), std::string::npos)
      << term_.Describe();
}

// Ctrl-J is no Enter: like every control character the editor does not name,
// it goes into the text.
TEST_F(TerminalKeys, CtrlJIsTypedIntoTheField) {
  MakeGame();
  Start();
  term_.SendKeys("i");
  Expect("Directory :");
  Press(GameDir());
  Press("\n");
  Ready();
  EXPECT_EQ(term_.ScreenText().find("DIR IS GOOD"), std::string::npos) << term_.Describe();
  // A control character at the end is trimmed off with the blanks; inside
  // the text it stays, and the directory is another one.
  Press("x");
  Press(keys::kEnter);
  Expect("CANNOT LOCATE");
}

class CursorStyle : public DialogueTest {
 protected:
  void StartWith(const std::string& setup, bool answers,
                 std::vector<std::pair<std::string, std::string>> environment = {}) {
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    options.terminalSetup = setup;
    options.answerQueries = answers;
    options.environment = std::move(environment);
    ASSERT_TRUE(term_.Start(options)) << term_.LastError();
    Expect("Your choice");
    Ready();
  }

  void EditAndQuit() {
    Press("i");
    Expect("Directory :");
    Press(keys::kInsert);  // overwrite: the block cursor
    Press(keys::kEsc);
    Expect("CANNOT LOCATE");
    Press(" ");
    QuitAndExpectCode(0);
  }

  // How often the cursor is shown after it was last hidden: once, at the end.
  int ShowsAtTheEnd() const {
    const std::string& output = term_.Output();
    const std::size_t hidden = output.rfind("\x1b[?25l");
    int shows = 0;
    for (std::size_t at = output.find("\x1b[?25h", hidden == std::string::npos ? 0 : hidden);
         at != std::string::npos; at = output.find("\x1b[?25h", at + 1)) {
      ++shows;
    }
    return shows;
  }
};

TEST_F(CursorStyle, TheUsersSteadyBarComesBack) {
  MakeGame();
  StartWith("\x1b[6 q", true);
  EXPECT_NE(term_.Output().find("\x1bP$q q\x1b\\"), std::string::npos);
  EXPECT_EQ(term_.Output().find("$r"), std::string::npos);  // the answer was not echoed
  EditAndQuit();
  const Cursor cursor = term_.CursorState();
  EXPECT_EQ(cursor.shape, CursorShape::kBarLeft);
  EXPECT_FALSE(cursor.blinking);
  EXPECT_TRUE(cursor.visible);
  EXPECT_NE(term_.Output().find("\x1b[6 q"), std::string::npos);
  EXPECT_EQ(ShowsAtTheEnd(), 1);
}

TEST_F(CursorStyle, ATerminalThatDoesNotAnswerGetsItsDefaultShape) {
  MakeGame();
  StartWith("\x1b[6 q", false);
  EditAndQuit();
  EXPECT_NE(term_.Output().find("\x1b[0 q"), std::string::npos);
  EXPECT_EQ(ShowsAtTheEnd(), 1);
  EXPECT_EQ(term_.CursorState().shape, CursorShape::kBlock);  // the terminal's default
}

TEST_F(CursorStyle, KeysTypedBeforeTheAnswerAreKept) {
  MakeGame();
  StartOptions options;
  options.program = DoorDir() + "/korvacfg";
  options.workingDirectory = DoorDir();
  ASSERT_TRUE(term_.Start(options));
  term_.SendKeys("u");  // before the query has even been read, let alone answered
  Expect("Directory :");
  Ready();
}

TEST_F(CursorStyle, InsideTmuxTheShapesAreDecscusrWhateverTermSays) {
  MakeGame();
  StartWith("", true, {{"TERM", "linux"}, {"TMUX", "/tmp/tmux-0/default,1,0"}});
  Press("i");
  Expect("Directory :");
  Press(keys::kInsert);
  Ready();
  const std::string& output = term_.Output();
  EXPECT_NE(output.find("\x1b[3 q"), std::string::npos);  // underline: insert mode
  EXPECT_NE(output.find("\x1b[1 q"), std::string::npos);  // block: overwrite mode
  EXPECT_EQ(output.find("\x1b[?2c"), std::string::npos);
  EXPECT_EQ(output.find("\x1b[?6c"), std::string::npos);
  EXPECT_EQ(term_.CursorState().shape, CursorShape::kBlock);
}

TEST_F(CursorStyle, TheLinuxConsoleIsNotAskedAndKeepsItsOwnShapes) {
  MakeGame();
  StartWith("", true, {{"TERM", "linux"}});
  Press("i");
  Expect("Directory :");
  Press(keys::kInsert);
  Ready();
  EXPECT_EQ(term_.Output().find("\x1bP$q"), std::string::npos);
  EXPECT_NE(term_.Output().find("\x1b[?2c"), std::string::npos);
  EXPECT_NE(term_.Output().find("\x1b[?6c"), std::string::npos);
  EXPECT_EQ(term_.Output().find("\x1b[1 q"), std::string::npos);
}

// The main menu and the planet screen drawn with REP (the emulated terminal
// repeats, and says so to the probe, or TERM names xterm) and without it (a
// terminal that does not answer, under GNU screen's name): the same screens.
class Repeats : public DialogueTest {
 protected:
  struct Run {
    const char* name;
    std::string term;
    bool answers;
    bool repeats;  // REP is expected in the output
  };

  // The probe (a box line and a space, each with a REP, and a position
  // request) is sent to every terminal but the Linux console; a REP elsewhere
  // draws the screen.
  static constexpr std::string_view kProbe = "\r\u2500\x1b[b \x1b[b\x1b[6n";

  static bool SendsRepeat(std::string output) {
    const std::size_t probe = output.find(kProbe);
    if (probe != std::string::npos) output.erase(probe, kProbe.size());
    // A REP: ESC [, digits, b.
    for (std::size_t at = output.find("\x1b["); at != std::string::npos;
         at = output.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
      if (end < output.size() && output[end] == 'b') return true;
    }
    return false;
  }

  // Every cell's glyph, background and blink, and the foreground where it shows.
  static std::string Screen(const TerminalSession& term) {
    std::string text;
    for (int row = 1; row <= term.Rows(); ++row) {
      for (int column = 1; column <= term.Columns(); ++column) {
        const Cell cell = term.CellAt(column, row);
        text += Utf8(cell.character);
        text += "/" + std::to_string(cell.character == U' ' ? -9 : cell.foreground) + "," +
                std::to_string(cell.background) + (cell.blink ? "b " : " ");
      }
      text += '\n';
    }
    return text;
  }
};

TEST_F(Repeats, ScreensAreTheSameWithAndWithoutRep) {
  MakeGame();
  const Run runs[] = {
      {"probe answered", "xterm-256color", true, true},
      {"no answer, TERM=xterm-256color", "xterm-256color", false, true},
      {"no answer, TERM=screen", "screen", false, false},
  };
  std::vector<std::string> menus;
  std::vector<std::string> planetScreens;
  for (const Run& run : runs) {
    TerminalSession term;
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    options.answerQueries = run.answers;
    options.environment = {{"TERM", run.term}};
    ASSERT_TRUE(term.Start(options)) << term.LastError();
    ASSERT_TRUE(term.WaitForText("Your choice")) << run.name;
    ASSERT_TRUE(term.WaitUntilReady()) << run.name;
    menus.push_back(Screen(term));
    EXPECT_NE(term.Output().find(kProbe), std::string::npos) << run.name;
    EXPECT_EQ(SendsRepeat(term.Output()), run.repeats) << run.name;
    term.SendKeys("i");
    ASSERT_TRUE(term.WaitForText("Directory :")) << run.name;
    ASSERT_TRUE(term.WaitUntilReady()) << run.name;
    term.SendKeys(GameDir());
    term.SendKeys(keys::kEnter);
    ASSERT_TRUE(term.WaitForText("Install to planet #1?")) << run.name << term.Describe();
    ASSERT_TRUE(term.WaitUntilReady()) << run.name;
    planetScreens.push_back(Screen(term));
  }
  for (std::size_t i = 1; i < menus.size(); ++i) {
    EXPECT_EQ(menus[i], menus[0]) << runs[i].name;
    EXPECT_EQ(planetScreens[i], planetScreens[0]) << runs[i].name;
  }
}

}  // namespace
}  // namespace e2e
