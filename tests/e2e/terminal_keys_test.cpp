// What terminals send besides keys, typed into the fields: Alt keys in their
// several forms, mouse and focus reports, answers to queries; and the cursor
// style the terminal had, given back at the end.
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
  EXPECT_NE(term_.Output().find("\x1b[6 q\x1b[?25h"), std::string::npos);
}

TEST_F(CursorStyle, ATerminalThatDoesNotAnswerGetsItsDefaultShape) {
  MakeGame();
  StartWith("\x1b[6 q", false);
  EditAndQuit();
  EXPECT_NE(term_.Output().find("\x1b[0 q\x1b[?25h"), std::string::npos);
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

}  // namespace
}  // namespace e2e
