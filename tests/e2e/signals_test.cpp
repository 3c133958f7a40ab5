// Signals in the middle of a dialogue: a stop gives the terminal back and a
// continue takes it again and repaints; a window change repaints and the
// dialogue goes on; a closed terminal and SIGTERM end the program with every
// game file as before or as after.
#include <fstream>
#include <string>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

// The state letter of a process in /proc: 'T' when stopped.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool WaitForState(pid_t pid, char state) {
  for (int i = 0; i < 2000; ++i) {
    if (ProcessState(pid) == state) return true;
    usleep(1000);
  }
  return false;
}

class Signals : public DialogueTest {
 protected:
  // A removal from planet 2 that waits at its planet prompt.
  void ToPlanetPrompt() {
    MakeGame({"--settings-line", "X", "--settings-line", "2", "--line", "2=First", "--raw",
              "2=" + Entry() + "\r\n", "--line", "2=Last"});
    Start();
    OpenDialogue("u");
    Expect("Which planet # my friend?");
    Ready();
  }
  void FinishRemoval() {
    Press(keys::kEnter);
    Expect("Found a copy and removed it");
    Press(" ");
    Expect("Your choice");
    EXPECT_EQ(Read(MailFile("IGM2.DAT")), "First\r\nLast\r\n");
    QuitAndExpectCode(0);
  }
};

// The program under the harness leads its own session, so its process group
// is orphaned and the kernel discards the stop that SIGTSTP asks for (as it
// does for any orphaned job): what shows is the terminal given back, then
// taken again and drawn anew, as after a continue.
TEST_F(Signals, StopGivesTheTerminalBackAndTakesItAgain) {
  ToPlanetPrompt();
  std::string difference;
  EXPECT_FALSE(term_.ModesRestored(&difference)) << "raw mode while the dialogue runs";
  term_.MarkOutput();
  term_.SendSignal(SIGTSTP);
  Ready();
  std::string output = term_.OutputSinceMark();
  std::size_t givenBack = output.find("\x1b[?7h");  // autowrap on: only the give-back sends it
  ASSERT_NE(givenBack, std::string::npos) << "the terminal is given back";
  EXPECT_NE(output.find("\x1b[?25h"), std::string::npos) << "with the cursor visible";
  EXPECT_NE(output.find("Which planet", givenBack), std::string::npos) << "then drawn anew";
  EXPECT_FALSE(term_.ModesRestored(&difference)) << "raw mode again";
  Expect("Which planet # my friend?");
  FinishRemoval();
}

// A stop the program cannot see (SIGSTOP), then a continue: raw mode returns
// (a shell may have changed the modes meanwhile) and the screen is repainted.
TEST_F(Signals, ContinueAfterAStopRestoresRawModeAndRepaints) {
  ToPlanetPrompt();
  term_.SendSignal(SIGSTOP);
  ASSERT_TRUE(WaitForState(term_.Pid(), 'T')) << term_.Describe();
  term_.MarkOutput();
  term_.SendSignal(SIGCONT);
  Ready();
  EXPECT_NE(term_.OutputSinceMark().find("Which planet"), std::string::npos)
      << "the screen is drawn anew";
  termios now;
  ASSERT_TRUE(term_.ModesNow(now));
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw mode";
  FinishRemoval();
}

TEST_F(Signals, WindowChangeRepaintsAndTheDialogueGoesOn) {
  ToPlanetPrompt();
  term_.MarkOutput();
  term_.SendSignal(SIGWINCH);
  Ready();
  EXPECT_NE(term_.OutputSinceMark().find("Which planet"), std::string::npos)
      << "the screen is drawn anew";
  FinishRemoval();
}

TEST_F(Signals, ClosedTerminalEndsWithoutTouchingTheList) {
  ToPlanetPrompt();
  std::string before = Read(MailFile("IGM2.DAT"));
  term_.HangUp();
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 255);
  EXPECT_EQ(Read(MailFile("IGM2.DAT")), before);
  EXPECT_FALSE(FileExists(MailFile("IGM2.BAK")));
}

// SIGTERM arriving at every file operation of a removal: the program ends as
// after Ctrl-Break at its next look at the flag, and the list is the old one or
// the new one.
TEST(SignalsDuringRemoval, TermAtEveryOperationLeavesOldOrNewList) {
  ReliabilityGame game;
  ASSERT_TRUE(game.Make({"--settings-line", "X", "--settings-line", "2", "--line", "2=First",
                         "--raw", "2=" + game.Entry() + "\r\n", "--line", "2=Last"}));
  FileSet before = game.Files();
  std::string countsPath = game.Root() + "/ops";
  ScriptedRun clean = game.Run(game.RemovalKeys(), {{"KORVACFG_TEST_COUNT_OPS", countsPath}});
  ASSERT_EQ(clean.code, 0) << DescribeRun(clean);
  long operations = ReadOpCounts(countsPath)["all"];
  std::filesystem::remove(countsPath);
  ASSERT_GT(operations, 50);
  const std::string list = game.List(2);
  const std::string oldList = before.at(list);
  const std::string newList = "First\r\nLast\r\n";

  int sawNew = 0;
  for (long point = 1; point <= operations; ++point) {
    game.Restore(before);
    ScriptedRun run = game.Run(
        game.RemovalKeys(),
        {{"KORVACFG_TEST_KILL_AT", std::to_string(point)}, {"KORVACFG_TEST_KILL_SIGNAL", "TERM"}});
    ASSERT_EQ(run.code, 255) << "at " << point << "\n" << DescribeRun(run);
    std::string now;
    ASSERT_TRUE(ReadFileBytes(game.Root() + "/" + list, now)) << "at " << point;
    ASSERT_TRUE(now == oldList || now == newList) << "at " << point << ": " << now;
    sawNew += now == newList;
  }
  // The signal stops the removal before its end at the early points and after it at the late.
  EXPECT_GT(sawNew, 0);
  EXPECT_LT(sawNew, operations);
}

}  // namespace
}  // namespace e2e
