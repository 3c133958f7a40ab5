// The game's real emulators as `korvacfg check` finds them in /proc: a game
// node holding PLANETS.DAT is named, and one that shares nothing with other
// programs is warned of, by check and on the install command's standard error.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/machines/game_node.h"

namespace emulators {
namespace {

struct NodeCase {
  const char* name;
  Emulator emulator;
  std::vector<std::string> options;  // the emulator's, as the sysop starts it
  std::string shownAs;               // the name check gives the process
  bool sharesNothing;
};

void PrintTo(const NodeCase& node, std::ostream* out) {
  *out << node.name;
}

const NodeCase kCases[] = {
    {"Dosemu2", Emulator::kDosemu2, {}, "dosemu2", false},
    {"DosboxX", Emulator::kDosboxX, {}, "DOSBox-X", false},
    {"DosboxXShareOff", Emulator::kDosboxX, {"-set", "dos share=false"}, "DOSBox-X", true},
    {"Dosbox074", Emulator::kDosbox074, {}, "DOSBox 0.74", true},
};

class GameProcesses : public e2e::DialogueTest, public ::testing::WithParamInterface<NodeCase> {
 protected:
  e2e::CommandResult Run(std::vector<std::string> arguments) {
    return RunCommandInDoor(DoorDir(), std::move(arguments));
  }
};

TEST_P(GameProcesses, CheckNamesTheEmulatorAndWarnsOfOneThatSharesNothing) {
  const NodeCase& node = GetParam();
  REQUIRE_EMULATOR(node.emulator);
  MakeGame({"--planets", "3", "--no-settings"});
  GameNode game(node.emulator, game_.Root(), game_.Root() + "/node", node.options);
  ASSERT_TRUE(game.Start("NC:\\GAME\\PLANETS.DAT;\nO40 W1 C\n"));
  ASSERT_TRUE(game.WaitForLine("W 1")) << game.Describe();

  const e2e::CommandResult check = Run({"check", "--game", GameDir()});
  const std::string level = node.sharesNothing ? "warning" : "ok";
  EXPECT_NE(check.out.find(level + "\tgame process\t" + node.shownAs + " (pid "), std::string::npos)
      << check.Describe();
  EXPECT_NE(check.out.find(" has PLANETS.DAT open"), std::string::npos) << check.Describe();
  EXPECT_EQ(check.out.find("it shares nothing with other programs") != std::string::npos,
            node.sharesNothing)
      << check.Describe();
  if (node.sharesNothing) {
    EXPECT_GE(check.code, 1) << check.Describe();
  }

  const e2e::CommandResult install = Run({"install", "--planet", "1", "--game", GameDir()});
  EXPECT_EQ(install.code, 0) << install.Describe();
  EXPECT_EQ(install.err.find("korvacfg: warning: " + node.shownAs + " (pid ") != std::string::npos,
            node.sharesNothing)
      << install.Describe();
  game.Go('1');
  EXPECT_TRUE(game.Finish()) << game.Describe();
}

INSTANTIATE_TEST_SUITE_P(AsSysopsRunThem, GameProcesses, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NodeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace emulators
