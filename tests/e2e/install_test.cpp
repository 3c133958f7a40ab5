// The install dialogue, driven as a sysop drives it, with the game's files
// checked byte for byte afterwards.
#include <algorithm>
#include <cctype>

#include "tests/e2e/dialogue_fixture.h"

namespace e2e {
namespace {

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Builds the bytes of a DOS text file: every line ends in CR LF, the last one too, and an empty
// vector gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Shared steps of the install tests, meant to be called in order: ToPlanetScreen leaves the
// program asking about the planet, and Install answers that question and returns to the menu.
class InstallTest : public DialogueTest {
 protected:
  // Through the game directory to the planet screen.
  void ToPlanetScreen() {
    OpenDialogue("i");
    Expect("Install to planet #");
  }
  // Works only from the planet question. It waits for the success text before it presses a key, so
  // the list can be read as soon as it returns, and it ends with the menu back on the screen.
  void Install() {
    Press("y");
    Expect("WORLD INSTALLED.");
    Press(" ");
    Expect("Your choice");
  }
};

TEST_F(InstallTest, FreshGameGetsMailDirEntryAndSettings) {
  MakeGame({"--no-mail", "--no-settings"});
  Start();
  OpenDialogue("i");
  Expect("Install to planet #1?  (Earth)");
  // The planet screen clears the directory prompt's lines at once (the removal
  // dialogue's test sees them).
  EXPECT_TRUE(FileExists(GameDir() + "/MAIL"));
  Install();

  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  // The settings hold the directory in capitals with a backslash at its end, so a path ending in
  // /GAME is saved as one ending in /GAME\.
  std::string gameDirDos = Upper(GameDir()) + "\\";
  EXPECT_EQ(Read(DoorDir() + "/KORVACFG.DAT"), gameDirDos + "\r\n1\r\n");
  QuitAndExpectCode(0);

  // The next start offers the same game directory and planet.
  TerminalSession again;
  // A second session, because the first program has ended by now; it reads the settings that the
  // first one saved.
  StartOptions options;
  options.program = DoorDir() + "/korvacfg";
  options.workingDirectory = DoorDir();
  ASSERT_TRUE(again.Start(options));
  ASSERT_TRUE(again.WaitForText("Your choice")) << again.Describe();
  ASSERT_TRUE(again.WaitUntilReady());
  again.SendKeys("i");
  ASSERT_TRUE(again.WaitForText(gameDirDos)) << again.Describe();
  ASSERT_TRUE(again.WaitUntilReady());
  // Enter alone accepts the offered directory, so reaching planet 1 shows that the saved line is
  // usable and not merely displayed.
  again.SendKeys(keys::kEnter);
  ASSERT_TRUE(again.WaitForText("Install to planet #1?")) << again.Describe();
}

TEST_F(InstallTest, DifferentPlanetIsSavedAndShownInTheSuccessText) {
  MakeGame({"--no-settings"});
  Start();
  ToPlanetScreen();
  Press("d");
  Expect("Which planet # my friend? (1 to 20, 0 to abort)");
  Press("12");
  Press(keys::kEnter);
  Expect("Install to planet #12?");
  Press(keys::kEnter);  // Enter means Yes
  Expect("go to planet #12.");
  EXPECT_EQ(Read(MailFile("IGM12.DAT")), Entry() + "\r\n");
  std::string settings = Read(DoorDir() + "/KORVACFG.DAT");
  // The CR LF in front of 12 makes it a whole line of its own; without it a saved 112 would pass
  // as well.
  EXPECT_TRUE(settings.ends_with("\r\n12\r\n")) << settings;
}

TEST_F(InstallTest, EntryAlreadyThereLeavesTheListUnchanged) {
  // The marker stands inside other text and on the second line, so the program has to search whole
  // lines of the whole list and not compare the first line or an exact entry.
  MakeGame({"--line", "1=Other module|C:\\X.EXE *", "--line",
            "1=xx" + std::string(kModuleMarker) + "yy"});
  std::string before = Read(MailFile("IGM1.DAT"));
  Start();
  ToPlanetScreen();
  Press("y");
  Expect("ERROR: An IGM with this name is already installed on this planet.");
  Press(" ");
  Expect("Your choice");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), before);
}

// The limit counts the list's lines plus the planet's module flags, but the
// flags only when there is a list.
struct LimitCase {
  const char* name;
  int lines;  // -1: no list, 0: a file of 0 bytes
  int flags;
  bool installs;
};

class ModuleLimitTest : public InstallTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ModuleLimitTest, EightModulesArePlenty) {
  const LimitCase& c = GetParam();
  // The flags are set in each case, also when there is no list, so that the case without one shows
  // them being left out of the count.
  std::vector<std::string> options = {"--flags", "1=" + std::to_string(c.flags)};
  std::vector<std::string> lines;
  // An empty file and a missing file are different cases. With 0 the file is made without a line;
  // with -1 neither this branch nor the loop below runs, so no list exists.
  if (c.lines == 0) {
    options.insert(options.end(), {"--empty-list", "1"});
  }
  for (int i = 1; i <= c.lines; ++i) {
    lines.push_back("Module " + std::to_string(i));
    options.insert(options.end(), {"--line", "1=" + lines.back()});
  }
  MakeGame(options);
  Start();
  ToPlanetScreen();
  Press("y");
  if (c.installs) {
    Expect("WORLD INSTALLED.");
    std::string expected = c.lines == 0 ? "" : Lines(lines);
    // The new entry goes after the old lines, which must keep their order and bytes.
    EXPECT_EQ(Read(MailFile("IGM1.DAT")), expected + Entry() + "\r\n");
  } else {
    Expect("You already have eight IGM's on");
    Press(" ");
    Expect("Which planet # my friend?");  // straight on to another planet
    if (c.lines > 0) {
      EXPECT_EQ(Read(MailFile("IGM1.DAT")), Lines(lines));
    }
  }
}

// Seven in all still leaves room and eight does not: 4 + 3 = 7 installs, 5 + 3 = 8 is refused. An
// empty file with seven flags is refused too, although seven is accepted where the list has lines.
// With no list even twenty flags do not matter.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleLimitTest,
                         ::testing::Values(LimitCase{"SevenLines", 7, 0, true},
                                           LimitCase{"EightLines", 8, 0, false},
                                           LimitCase{"FiveLinesThreeFlags", 5, 3, false},
                                           LimitCase{"FourLinesThreeFlags", 4, 3, true},
                                           LimitCase{"EmptyFileSevenFlags", 0, 7, false},
                                           LimitCase{"NoListTwentyFlags", -1, 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, DeletedPlanetWarnsButInstalls) {
  MakeGame({"--deleted", "1"});
  Start();
  ToPlanetScreen();
  // The warning does not replace the question: the same key as for a living planet still installs.
  Expect("WARNING: This planet is currently deleted, no one will be able to use");
  Install();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
}

TEST_F(InstallTest, NeverMindAndZeroChangeNothing) {
  MakeGame();
  Start();
  ToPlanetScreen();
  // There are two ways out without an install: n at the planet question, and 0 at the prompt for
  // another planet. Both must return to the menu, and the list is checked after the second, so it
  // covers both.
  Press("n");
  Expect("Your choice");
  OpenDialogue("i");
  Expect("Install to planet #");
  Press("d");
  Press("0");
  Press(keys::kEnter);
  Expect("Your choice");
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

TEST_F(InstallTest, MissingPlanetFileIsReportedAndTheMenuReturns) {
  MakeGame({"--no-planets"});
  Start();
  OpenDialogue("i");
  Expect("CANNOT LOCATE PLANETS.DAT IN THAT DIR");
  Expect("VASTCFG.EXE.");
  Press(" ");
  Expect("Your choice");
  // A wrong directory is not fatal: the menu still works, and quitting gives the ordinary exit
  // code 0.
  QuitAndExpectCode(0);
}

// Saved settings as the program meets them, and the planet the install offers.
struct SettingsCase {
  const char* name;
  std::vector<std::string> lines;  // after the game directory line
  const char* offered;
};

class SettingsTest : public InstallTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, OffersThePlanetTheSettingsGive) {
  MakeGame({"--no-settings"});
  // The first line is the same in every case and names a real game, so the directory prompt can be
  // passed with Enter and the outcome depends on the lines after it.
  std::string settings = Upper(GameDir()) + "\\\r\n";
  for (const auto& line : GetParam().lines) settings += line + "\r\n";
  ASSERT_TRUE(WriteFileBytes(DoorDir() + "/KORVACFG.DAT", settings));
  Start();
  Press("i");
  Expect(Upper(GameDir()) + "\\");
  Press(keys::kEnter);
  Expect(GetParam().offered);
}

// Blank lines and leading spaces before the number are skipped, and a missing number means planet
// 1. The number is kept as a signed 8-bit value: 300 - 256 = 44, and 200, being above 127, becomes
// 200 - 256 = -56.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(SettingsCase{"Twelve", {"12"}, "Install to planet #12?"},
                      SettingsCase{"OnlyFirstLine", {}, "Install to planet #1?  (Earth)"},
                      SettingsCase{"BlankLinesAndSpaces", {"", "   7"}, "Install to planet #7?"},
                      SettingsCase{"LowEightBits", {"300"}, "Install to planet #44?"},
                      SettingsCase{"Negative", {"200"}, "Install to planet #-56?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, SettingsNumberThatIsNotANumberStopsTheProgram) {
  MakeGame({"--settings-line", "C:\\GAME\\", "--settings-line", "12x"});
  StartOptions options;
  options.program = DoorDir() + "/korvacfg";
  options.workingDirectory = DoorDir();
  ASSERT_TRUE(term_.Start(options));
  // The settings are read before there is a menu to wait for, so this test starts the program
  // directly and waits for its end.
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 106);
  EXPECT_NE(term_.ScreenText().find("Runtime error 106 at LoadSettings."), std::string::npos)
      << term_.Describe();
}

TEST_F(InstallTest, InstalledProgramServesTheModuleFolderItIsStartedIn) {
  // korvacfg runs from the build directory, as from /usr/bin, in a door
  // folder that holds KORVA.EXE.
  MakeGame({"--no-korvacfg", "--no-settings"});
  ASSERT_TRUE(WriteFileBytes(DoorDir() + "/KORVA.EXE", "MZ"));
  StartOptions options;
  // The program and its working directory are different folders here. The settings file checked at
  // the end must appear in the door folder, not beside the program.
  options.program = KorvacfgPath();
  options.workingDirectory = DoorDir();
  ASSERT_TRUE(term_.Start(options)) << term_.LastError();
  Expect("Your choice");
  Press("i");
  Expect("Directory :");
  Press(GameDir());
  Press(keys::kEnter);
  Expect("Install to planet #1?");
  Install();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  EXPECT_TRUE(FileExists(DoorDir() + "/KORVACFG.DAT"));
}

TEST_F(InstallTest, PlanetOutsideTheTableIsNamedHonestly) {
  // The directory is relative and in DOS form, so it must be resolved from the door folder. Planet
  // 50 is outside the table, yet the question is still asked, with a note where the name would
  // stand.
  MakeGame({"--settings-line", "..\\GAME\\", "--settings-line", "50"});
  Start();
  Press("i");
  Press(keys::kEnter);
  Expect("Install to planet #50?  (no such planet in PLANETS.DAT)");
}

TEST_F(InstallTest, PlanetFileHeldForWritingBrieflyDelaysTheInstall) {
  MakeGame();
  Start();
  ToPlanetScreen();
  // The hold is taken once the planet screen is up, so it is met by the read that follows y and
  // not by the one that showed the planet.
  HeldFile holder("0x42", "2", GameDir() + "/PLANETS.DAT");
  // Without this check a holder that failed to start would let the test pass with no conflict at
  // all.
  ASSERT_TRUE(holder.Held());
  Press("y");
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
}

TEST_F(InstallTest, CtrlCWhileWaitingForThePlanetFileEndsBeforeAnyFileChanges) {
  MakeGame();
  Start();
  ToPlanetScreen();
  HeldFile holder("0x42", "8", GameDir() + "/PLANETS.DAT");
  ASSERT_TRUE(holder.Held());
  Press("y");
  term_.Pump(std::chrono::milliseconds(700));  // the program is in its half-second waits
  // Still running after the pause means that the program is held up by the planet file; had it
  // finished the install or stopped, the Ctrl-C below would prove nothing.
  ASSERT_TRUE(term_.Running());
  term_.SendKeys(keys::kCtrlC);
  ASSERT_TRUE(term_.WaitForExit(std::chrono::seconds(3))) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 255);
  EXPECT_NE(term_.ScreenText().find("^C"), std::string::npos) << term_.Describe();
  // The planet record is read before the list is touched, so stopping during that wait must leave
  // no list behind.
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

TEST_F(InstallTest, PlanetFileHeldForWritingTooLongStopsTheProgram) {
  MakeGame();
  Start({{"KORVACFG_TEST_CLOCK", "virtual"}});
  ToPlanetScreen();
  HeldFile holder("0x42", "60", GameDir() + "/PLANETS.DAT");
  ASSERT_TRUE(holder.Held());
  Press("y");
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 103);
  EXPECT_NE(term_.ScreenText().find("Runtime error 103 at ReadPlanetRecord."), std::string::npos)
      << term_.Describe();
  // Giving up on the planet file is also an end before the list is made, so the failed install
  // leaves nothing half done.
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

TEST_F(InstallTest, EmptyPlanetFileIsReportedAndLogged) {
  // The file exists but holds no records, so it is found and opened and the failure comes at the
  // first read, unlike the missing file, which returns to the menu.
  MakeGame({"--planets", "0"});
  // The clock is set to a fixed time so that the log line can be compared byte for byte: 15:07 on
  // 14 June is written as 3:07 PM ON 06-14, without the year.
  Start({{"KORVACFG_TEST_CLOCK", "virtual:2026-06-14 15:07:00.00"}});
  OpenDialogue("i");
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  // This error ends the program with code 0, so the exit code alone does not reveal it; the screen
  // and the log have to be checked.
  EXPECT_EQ(term_.Exit().code, 0);
  EXPECT_NE(term_.ScreenText().find("  ERROR 100 with file READING PLANETS.DAT Disk read error"),
            std::string::npos)
      << term_.Describe();
  EXPECT_EQ(Read(DoorDir() + "/ERROR.LOG"),
            "3:07 PM ON 06-14    ERROR 100 with file READING PLANETS.DAT Disk read error\r\n");
}

}  // namespace
}  // namespace e2e
