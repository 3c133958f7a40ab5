// The game's record locks and opens under its real emulators, as KORVACFG
// meets them in the install dialogue: a game node (tests/machines/game_node.h)
// with drive C: on the folder that holds the game, C:\GAME, locks a planet
// record or the module list's last block, or holds the list, while KORVACFG
// installs. The waits are the program's own, on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/machines/game_node.h"

namespace emulators {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint32_t kPlanetRecordSize = 2269;

// "L" or "U" of the DOS program for a byte range.
std::string Range(char step, std::uint32_t offset, std::uint32_t length) {
  return std::string(1, step) + Hex8(offset) + Hex8(length);
}

std::string PlanetRecord(char step, int planet) {
  return Range(step, static_cast<std::uint32_t>(planet - 1) * kPlanetRecordSize, kPlanetRecordSize);
}

class GameNodeTest : public e2e::DialogueTest {
 protected:
  // The DOS program on `script`, its first wait reached.
  void StartNode(Emulator emulator, const std::string& script) {
    node_.emplace(emulator, game_.Root(), game_.Root() + "/node");
    ASSERT_TRUE(node_->Start(script));
    ASSERT_TRUE(node_->WaitForLine("W 1")) << node_->Describe();
  }
  // Lets the node go on from its wait `mark` and waits for its next one.
  void NodeOn(char mark, const std::string& nextWait) {
    ASSERT_TRUE(node_->Go(mark));
    ASSERT_TRUE(node_->WaitForLine(nextWait)) << node_->Describe();
  }
  bool NodeReported(const std::string& line) const {
    for (const std::string& reported : node_->Report()) {
      if (reported == line) return true;
    }
    return false;
  }
  void EndNode(char mark) {
    node_->Go(mark);
    EXPECT_TRUE(node_->Finish()) << node_->Describe();
  }

  void ToPlanetScreen() {
    OpenDialogue("i");
    Expect("Install to planet #1?");
  }

  // KORVACFG's command line, run from the door folder.
  e2e::CommandResult Command(std::vector<std::string> arguments) {
    return RunCommandInDoor(DoorDir(), std::move(arguments));
  }

  bool OnScreen(const std::string& text) const {
    return term_.ScreenText().find(text) != std::string::npos;
  }

  static double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::optional<GameNode> node_;
};

class GameLocks : public GameNodeTest, public ::testing::WithParamInterface<Emulator> {
 protected:
  void SetUp() override {
    REQUIRE_EMULATOR(GetParam());
    MakeGame({"--planets", "3", "--no-settings"});
  }
};

// The record of planet 1 is locked after the planet table was loaded, and let
// go after a second: the record read waits in its half-second steps, then the
// install goes on.
TEST_P(GameLocks, PlanetRecordLockedForASecondDelaysTheRecordReadThenTheInstallGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartNode(GetParam(), "NC:\\GAME\\PLANETS.DAT;\nO40 W1 " +
                                                    PlanetRecord('L', 1) + " W2 " +
                                                    PlanetRecord('U', 1) + " C\n"));
  Start({RealDosemu2Folders()});
  ToPlanetScreen();
  NodeOn('1', "W 2");
  ASSERT_TRUE(NodeReported("L 0000")) << node_->Describe();
  Press("y");
  const auto pressed = Clock::now();
  term_.Pump(milliseconds(800));
  EXPECT_FALSE(OnScreen("WORLD INSTALLED.")) << "the locked record was read:\n" << term_.Describe();
  std::this_thread::sleep_until(pressed + seconds(1));
  node_->Go('2');
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  EndNode('2');
}

TEST_P(GameLocks, PlanetRecordLockedPastTenSecondsStopsTheInstall) {
  ASSERT_NO_FATAL_FAILURE(StartNode(GetParam(), "NC:\\GAME\\PLANETS.DAT;\nO40 W1 " +
                                                    PlanetRecord('L', 1) + " W2 " +
                                                    PlanetRecord('U', 1) + " C\n"));
  Start({RealDosemu2Folders()});
  ToPlanetScreen();
  NodeOn('1', "W 2");
  Press("y");
  const auto pressed = Clock::now();
  ASSERT_TRUE(term_.WaitForExit(seconds(16))) << term_.Describe();
  const double waited = SecondsSince(pressed);
  node_->Go('2');  // twelve seconds at the latest
  EXPECT_EQ(term_.Exit().code, 0);
  EXPECT_TRUE(OnScreen("An error occurred reading Planet.dat!")) << term_.Describe();
  EXPECT_TRUE(OnScreen("Halting!!!")) << term_.Describe();
  EXPECT_GE(waited, 9.5);
  EXPECT_LT(waited, 12.0);
  EXPECT_FALSE(e2e::FileExists(MailFile("IGM1.DAT")));
  EndNode('2');
}

// The same record locked before the dialogue starts: the planet table's load
// retries a refused read for 3 seconds.
TEST_P(GameLocks, PlanetRecordLockedForASecondDelaysThePlanetTable) {
  ASSERT_NO_FATAL_FAILURE(StartNode(GetParam(), "NC:\\GAME\\PLANETS.DAT;\nO40 " +
                                                    PlanetRecord('L', 1) + " W1 " +
                                                    PlanetRecord('U', 1) + " C\n"));
  ASSERT_TRUE(NodeReported("L 0000")) << node_->Describe();
  Start({RealDosemu2Folders()});
  OpenDialogue("i");
  const auto asked = Clock::now();
  term_.Pump(milliseconds(600));
  EXPECT_FALSE(OnScreen("Install to planet #")) << "the locked record was read:\n"
                                                << term_.Describe();
  std::this_thread::sleep_until(asked + seconds(1));
  node_->Go('1');
  Expect("Install to planet #1?");
  EndNode('1');
}

TEST_P(GameLocks, PlanetRecordLockedForFiveSecondsStopsThePlanetTable) {
  ASSERT_NO_FATAL_FAILURE(StartNode(GetParam(), "NC:\\GAME\\PLANETS.DAT;\nO40 " +
                                                    PlanetRecord('L', 1) + " W1 " +
                                                    PlanetRecord('U', 1) + " C\n"));
  Start({RealDosemu2Folders()});
  OpenDialogue("i");
  const auto asked = Clock::now();
  ASSERT_TRUE(term_.WaitForExit(seconds(8))) << term_.Describe();
  const double waited = SecondsSince(asked);
  node_->Go('1');
  EXPECT_EQ(term_.Exit().code, 0);
  EXPECT_TRUE(OnScreen("ERROR 5 with file READING PLANETS.DAT")) << term_.Describe();
  EXPECT_GE(waited, 2.9);
  EXPECT_FALSE(OnScreen("Install to planet #"));
  EndNode('1');
}

// The game writes the module list (deny none, so that KORVACFG may read it)
// and locks its last block: the install stops before it writes anything.
TEST_P(GameLocks, ModuleListsLastBlockLockedStopsTheInstallWithTheListUnchanged) {
  std::string list;
  for (int line = 1; line <= 20; ++line)
    list += "OTHER MODULE " + std::to_string(line) + "|X *\r\n";
  ASSERT_TRUE(e2e::WriteFileBytes(MailFile("IGM1.DAT"), list));
  const auto size = static_cast<std::uint32_t>(list.size());
  ASSERT_NO_FATAL_FAILURE(StartNode(GetParam(), "NC:\\GAME\\MAIL\\IGM1.DAT;\nO42 " +
                                                    Range('L', size - 40, 40) + " W1 " +
                                                    Range('U', size - 40, 40) + " C\n"));
  ASSERT_TRUE(NodeReported("L 0000")) << node_->Describe();
  // The lock alone stops a reader of the list (status only reads it).
  const e2e::CommandResult status = Command({"status", "--game", GameDir()});
  EXPECT_EQ(status.code, 25) << status.Describe();
  EXPECT_NE(status.err.find("held by another program"), std::string::npos) << status.Describe();
  Start({RealDosemu2Folders()});
  ToPlanetScreen();
  Press("y");
  ASSERT_TRUE(term_.WaitForExit(seconds(20))) << term_.Describe();
  // dosemu2 shows the game's deny-none open, which refuses the install's
  // compatibility open for the append before the lock is met, as DOS does;
  // DOSBox-X shows no deny-none open, and the lock stops the install.
  const bool shownOpen = GetParam() == Emulator::kDosemu2;
  EXPECT_EQ(term_.Exit().code, shownOpen ? 32 : 5) << term_.Describe();
  EXPECT_TRUE(OnScreen(shownOpen ? "Runtime error 032 at AddModuleEntry."
                                 : "Runtime error 005 at AddModuleEntry."))
      << term_.Describe();
  EXPECT_FALSE(OnScreen("WORLD INSTALLED.")) << term_.Describe();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), list);
  EndNode('1');
}

INSTANTIATE_TEST_SUITE_P(RecordLocks, GameLocks,
                         ::testing::Values(Emulator::kDosemu2, Emulator::kDosboxX),
                         [](const ::testing::TestParamInfo<Emulator>& info) {
                           return std::string(Info(info.param).name);
                         });

// A game node under dosemu2 that reads the module list (deny none): the
// install's append, a compatibility open, is refused as DOS refuses it, and
// the command stops as held with the list unchanged.
TEST_F(GameNodeTest, ModuleListHeldUnderDosemu2RefusesTheInstallAsDosWould) {
  REQUIRE_EMULATOR(Emulator::kDosemu2);
  MakeGame({"--planets", "3", "--no-settings", "--line", "1=OTHER|X *"});
  const std::string before = Read(MailFile("IGM1.DAT"));
  ASSERT_NO_FATAL_FAILURE(StartNode(Emulator::kDosemu2, "NC:\\GAME\\MAIL\\IGM1.DAT;\nO40 W1 C\n"));
  ASSERT_TRUE(NodeReported("O 40 0000")) << node_->Describe();
  const e2e::CommandResult result =
      Command({"install", "--planet", "1", "--wait", "1", "--game", GameDir()});
  EXPECT_EQ(result.code, 25) << result.Describe();
  EXPECT_NE(result.err.find("held by another program"), std::string::npos) << result.Describe();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), before);
  EndNode('1');
}

}  // namespace
}  // namespace emulators
