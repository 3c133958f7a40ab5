// The game's record locks, as its DOS emulator carries them to the host: a read
// of a locked record waits as a sharing conflict does, or stops; a module list
// that cannot be read or appended to whole is never taken for a shorter one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/support/locked_range.h"

namespace e2e {
namespace {

const std::string kPlanetRecord1 = "0:2269";
const std::string kPlanetRecord2 = "2269:2269";

class RecordLockTest : public DialogueTest {
 protected:
  void ToPlanetScreen() {
    OpenDialogue("i");
    Expect("Install to planet #");
  }
  std::string PlanetFile() const { return GameDir() + "/PLANETS.DAT"; }

  CommandResult Run(std::vector<std::string> arguments, bool virtualClock = true) {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = std::move(arguments);
    options.workingDirectory = DoorDir();
    if (virtualClock) options.environment.emplace_back("KORVACFG_TEST_CLOCK", "virtual");
    return RunCommand(options);
  }
};

// The game reads planet 1's record under a lock for a moment: the record read
// is refused, retried every half second, and goes on once the lock is gone.
TEST_F(RecordLockTest, APlanetRecordLockedBrieflyDelaysTheInstall) {
  MakeGame();
  Start();
  ToPlanetScreen();
  HeldFile game("0x40", "1.5", PlanetFile(), kPlanetRecord1);
  ASSERT_TRUE(game.Held());
  Press("y");
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  CommandResult command = Run({"uninstall", "--planet", "1", "--game", GameDir()}, false);
  EXPECT_EQ(command.code, 0) << command.Describe();
  HeldFile again("0x40", "1.5", PlanetFile(), kPlanetRecord1);
  ASSERT_TRUE(again.Held());
  command = Run({"install", "--planet", "1", "--game", GameDir()}, false);
  EXPECT_EQ(command.code, 0) << command.Describe();
}

TEST_F(RecordLockTest, APlanetRecordLockedPastTenSecondsStopsTheInstall) {
  MakeGame();
  Start({{"KORVACFG_TEST_CLOCK", "virtual"}});
  ToPlanetScreen();
  HeldFile game("0x40", "60", PlanetFile(), kPlanetRecord1);
  ASSERT_TRUE(game.Held());
  Press("y");
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 0);
  std::string screen = term_.ScreenText();
  EXPECT_NE(screen.find("An error occurred reading Planet.dat!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Halting!!!"), std::string::npos) << screen;
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
  CommandResult command = Run({"install", "--planet", "1", "--game", GameDir()});
  EXPECT_EQ(command.code, 25) << command.Describe();
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

// Each record read of the table load has 3 seconds of its own.
TEST_F(RecordLockTest, APlanetRecordLockedPastThreeSecondsStopsTheTableLoad) {
  MakeGame();
  Start({{"KORVACFG_TEST_CLOCK", "virtual:2026-06-14 15:07:00.00"}});
  HeldFile game("0x40", "60", PlanetFile(), kPlanetRecord2);
  ASSERT_TRUE(game.Held());
  OpenDialogue("i");
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 0);
  EXPECT_NE(term_.ScreenText().find("ERROR 5 with file READING PLANETS.DAT"), std::string::npos)
      << term_.Describe();
  EXPECT_NE(Read(DoorDir() + "/ERROR.LOG").find("ERROR 5 with file READING PLANETS.DAT"),
            std::string::npos);
}

// A list whose first line the game has locked: no count or copy is made from
// what could be read, and nothing is written.
TEST_F(RecordLockTest, AModuleListWithALockedRecordStopsEveryStepAsHeld) {
  MakeGame({"--line", "1=OTHER|X *"});
  std::string before = Read(MailFile("IGM1.DAT"));
  // An emulator that marks no share mode on the host, only the record lock.
  LockedRange game(MailFile("IGM1.DAT"), 0, 5);
  ASSERT_TRUE(game.Locked());
  for (const char* command : {"install", "uninstall", "status"}) {
    std::vector<std::string> arguments = {command, "--game", GameDir()};
    if (std::string(command) != "status") arguments.insert(arguments.end(), {"--planet", "1"});
    CommandResult result = Run(arguments);
    EXPECT_EQ(result.code, 25) << command << "\n" << result.Describe();
    EXPECT_NE(result.err.find("held by another program"), std::string::npos) << result.Describe();
  }
  Start();
  ToPlanetScreen();
  Press("y");
  ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 5);
  EXPECT_NE(term_.ScreenText().find("Runtime error 005 at AddModuleEntry."), std::string::npos)
      << term_.Describe();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), before);
  EXPECT_FALSE(FileExists(MailFile("IGM1.BAK")));
  EXPECT_FALSE(FileExists(DoorDir() + "/KORVACFG.DAT"));
}

}  // namespace
}  // namespace e2e
