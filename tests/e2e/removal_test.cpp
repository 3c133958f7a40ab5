// The removal dialogue: every copy of the entry goes, every other line stays
// whole and in order, and the list is never left half-written.
#include "tests/e2e/dialogue_fixture.h"

namespace e2e {
namespace {

// Drives the removal dialogue through the terminal on a game built by MakeGame, then compares the
// exact bytes left in the planet's list. A test builds the game before Start, answers the prompts,
// waits for the outcome message, and in most cases goes back to the menu before it reads the
// files.
class RemovalTest : public DialogueTest {
 protected:
  // Through the game directory and the planet prompt (Enter keeps the planet).
  void RemoveFromPlanet(const std::string& planet = "") {
    OpenDialogue("u");
    Expect("Which planet do you want to take this IGM off of?");
    Expect("Which planet # my friend?");
    if (!planet.empty()) Press(planet);
    Press(keys::kEnter);
  }
  void BackToMenu() {
    // The key ends the pause after the outcome message; waiting for the menu keeps later keys from
    // reaching that pause.
    Press(" ");
    Expect("Your choice");
  }
  std::string EntryLine() const { return Entry() + "\r\n"; }
};

TEST_F(RemovalTest, BothCopiesGoAndTheOtherLinesKeepTheirOrder) {
  // This line has 412 characters, so cutting or splitting long lines would break the comparison of
  // the whole file below.
  std::string longLine = "Long module " + std::string(400, 'L');
  // The entry stands second and fourth, so stopping at the first match would fail. The last line
  // has no line end here but gains one in the rewrite.
  MakeGame({"--line", "3=First module", "--raw", "3=" + Entry() + "\r\n", "--line", "3=" + longLine,
            "--raw", "3=" + Entry() + "\r\n", "--raw", "3=Last module"});
  Start();
  RemoveFromPlanet("3");
  Expect("Found a copy and removed it");
  BackToMenu();
  EXPECT_EQ(Read(MailFile("IGM3.DAT")), "First module\r\n" + longLine + "\r\nLast module\r\n");
  EXPECT_FALSE(FileExists(MailFile("IGM3.BAK")));
  QuitAndExpectCode(0);
}

TEST_F(RemovalTest, ListOfOnlyTheEntryIsRemovedWithItsBackup) {
  MakeGame({"--raw", "1=" + Entry() + "\r\n"});
  // An old backup must neither block the removal nor outlive it.
  ASSERT_TRUE(WriteFileBytes(MailFile("IGM1.BAK"), "left from an earlier run\r\n"));
  Start();
  RemoveFromPlanet();
  Expect("Found a copy and removed it");
  BackToMenu();
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
  EXPECT_FALSE(FileExists(MailFile("IGM1.BAK")));
}

TEST_F(RemovalTest, MissingMailDirIsCreatedAndSaidSo) {
  MakeGame({"--no-mail"});
  Start();
  // RemoveFromPlanet is not used, because the directory messages to be checked come before its
  // first prompt.
  OpenDialogue("u");
  Expect("** DIR IS GOOD **");
  Expect("Creating MAIL dir.");
  Expect("Which planet # my friend?");
  EXPECT_TRUE(FileExists(GameDir() + "/MAIL"));
}

TEST_F(RemovalTest, ListThatCannotBeDeletedStopsTheProgramAndKeepsItsEntry) {
  MakeGame({"--raw", "1=" + Entry() + "\r\n"});
  // The second deletion fails: the first is the directory probe's scratch file.
  Start({{"KORVACFG_TEST_FAIL_KIND", "unlink"},
         {"KORVACFG_TEST_FAIL_AT", "2"},
         {"KORVACFG_TEST_FAIL_ERRNO", "EACCES"}});
  RemoveFromPlanet();
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  // The refused deletion ends the program with its runtime error number, 005, as the exit code.
  EXPECT_EQ(term_.Exit().code, 5);
  EXPECT_NE(term_.ScreenText().find("Runtime error 005 at RemoveModule."), std::string::npos)
      << term_.Describe();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), EntryLine());
}

TEST_F(RemovalTest, NoListIsReported) {
  MakeGame();
  Start();
  RemoveFromPlanet("5");
  Expect("ERROR: There are no IGM's installed on that planet.");
  BackToMenu();
  EXPECT_FALSE(FileExists(MailFile("IGM5.DAT")));
}

TEST_F(RemovalTest, ListWithoutTheEntryIsRewrittenWithLineEnds) {
  // A lone CR ends a line just as CR LF does, and byte 1A ends the text, so "ignored" is dropped.
  // A word starting with a hex digit could not follow the escape directly, as it would be read as
  // part of it.
  MakeGame({"--raw", "2=One\rTwo\r\nThree\x1aignored"});
  Start();
  RemoveFromPlanet("2");
  Expect("Sorry bud, that IGM is not installed on this planet.");
  BackToMenu();
  EXPECT_EQ(Read(MailFile("IGM2.DAT")), "One\r\nTwo\r\nThree\r\n");
}

TEST_F(RemovalTest, EmptyListBecomesOneEmptyLine) {
  MakeGame({"--empty-list", "4"});
  Start();
  RemoveFromPlanet("4");
  Expect("Sorry bud, that IGM is not installed on this planet.");
  BackToMenu();
  // A list of 0 bytes counts as one empty line, so the rewrite leaves 2 bytes.
  EXPECT_EQ(Read(MailFile("IGM4.DAT")), "\r\n");
}

TEST_F(RemovalTest, AbortAtThePlanetPromptChangesNothing) {
  MakeGame({"--raw", "1=" + Entry() + "\r\n"});
  Start();
  RemoveFromPlanet("0");
  // Planet 0 leads straight back to the menu without a pause, so BackToMenu is not called.
  Expect("Your choice");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), EntryLine());
}

TEST_F(RemovalTest, InstallThenRemoveRestoresTheList) {
  MakeGame({"--line", "7=Other module"});
  Start();
  OpenDialogue("i");
  Expect("Install to planet #");
  Press("d");
  Press("7");
  Press(keys::kEnter);
  Expect("Install to planet #7?");
  Press("y");
  Expect("WORLD INSTALLED.");
  BackToMenu();
  // The entry is appended, so removing it must give back the first line alone.
  EXPECT_EQ(Read(MailFile("IGM7.DAT")), "Other module\r\n" + EntryLine());
  RemoveFromPlanet();  // the planet just installed on is offered
  Expect("Found a copy and removed it");
  BackToMenu();
  EXPECT_EQ(Read(MailFile("IGM7.DAT")), "Other module\r\n");
}

}  // namespace
}  // namespace e2e
