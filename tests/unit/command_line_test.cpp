// Reading the command line: what each form gives, and the mistake named for
// each bad one.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds argument lists, without a program name, to ParseCommandLine and checks the CommandLine it
// returns. Good lines are compared field by field; bad ones must come back with the command set to
// kNone and an error text naming the mistake. The bad lines sit in a table, so another mistake
// needs one more row and no new code.
TEST(ParseCommandLine, GoodForms) {
  CommandLine line = ParseCommandLine({"install", "--planet", "7", "--game", "C:\\VASTREL"});
  EXPECT_EQ(line.command, Command::kInstall);
  EXPECT_EQ(line.planet, 7);
  EXPECT_EQ(line.gameDir, "C:\\VASTREL");
  EXPECT_FALSE(line.waitGiven);

  line = ParseCommandLine({"--planet=all", "--wait=2.5", "uninstall"});  // options first
  EXPECT_EQ(line.command, Command::kUninstall);
  EXPECT_TRUE(line.allPlanets);
  EXPECT_TRUE(line.waitGiven);
  EXPECT_DOUBLE_EQ(line.waitSeconds, 2.5);

  line = ParseCommandLine({"status", "--json", "--game=/srv/bbs/vastrel"});
  EXPECT_EQ(line.command, Command::kStatus);
  EXPECT_TRUE(line.json);
  EXPECT_TRUE(line.gameDirGiven);

  // 100 is the top of the range and still accepted; the table below refuses 101.
  EXPECT_EQ(ParseCommandLine({"install", "--planet", "100"}).planet, 100);
  EXPECT_EQ(ParseCommandLine({"check"}).command, Command::kCheck);
  // Help wins over anything else on the line, even a mistake after it.
  EXPECT_EQ(ParseCommandLine({"install", "--help"}).command, Command::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).command, Command::kVersion);
}

// The error need only be a part of the message, so a row can leave out the tail, as the one for
// 1e3 does.
struct Bad {
  std::vector<std::string> arguments;
  std::string error;
};

TEST(ParseCommandLine, MistakesAreNamed) {
  // The install rows for --wait give a valid planet first, since install without one is already a
  // mistake. A value that begins with a dash, as in --planet -3, is still taken as the value and
  // refused as a number, not read as an option. The word all is good for uninstall but refused for
  // install.
  const Bad cases[] = {
      {{}, "no command given"},
      {{"--game", "/x"}, "no command given"},
      {{"status", "check"}, "two commands given: status and check"},
      {{"remove"}, "unknown command 'remove'"},
      {{"status", "-j"}, "unknown option -j"},
      {{"install"}, "install needs --planet"},
      {{"install", "--planet"}, "--planet needs a value"},
      {{"install", "--planet", "seven"}, "--planet: 'seven' is not a planet number (1 to 100)"},
      {{"install", "--planet", "-3"}, "--planet: '-3' is not a planet number"},
      {{"install", "--planet", "all"}, "'all' is not a planet number (1 to 100)"},
      {{"install", "--planet", "0"}, "--planet: 0 is out of range (1 to 100)"},
      {{"uninstall", "--planet", "101"}, "--planet: 101 is out of range (1 to 100)"},
      {{"install", "--planet", "1", "--wait", "-1"}, "--wait: '-1' is not a number of seconds"},
      {{"install", "--planet", "1", "--wait", "1e3"}, "--wait: '1e3'"},
      {{"install", "--planet", "1", "--wait", "90000"}, "--wait: '90000'"},
      {{"status", "--json=yes"}, "--json takes no value"},
      {{"check", "--json"}, "--json is not an option of check"},
      {{"check", "--wait", "3"}, "--wait is not an option of check"},
      {{"status", "--planet", "3"}, "--planet is not an option of status"},
      {{"status", "--game="}, "--game needs a directory"},
  };
  for (const Bad& c : cases) {
    CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.command, Command::kNone) << c.error;
    EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  }
}

}  // namespace
