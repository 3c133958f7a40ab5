// The fixture maker: the game files it writes are what every dialogue test
// stands on, so their bytes are checked here once.
#include <gtest/gtest.h>

#include "tests/e2e/support/command_runner.h"
#include "tests/e2e/support/terminal_harness.h"

namespace e2e {
namespace {

// Size in bytes of one planet's record in PLANETS.DAT. Records follow each other without a header,
// so the offsets used below (name at 0, flags at 1191, the deleted byte at 1874) count from a
// record's own start.
constexpr std::size_t kRecord = 2269;

// Planets are numbered from 1, so planet 12 starts at byte 11 * 2269 = 24959. A start past the end
// of `planets` makes substr throw, and a short file gives a short record, so check the file's size
// before calling this.
std::string Record(const std::string& planets, int planet) {
  return planets.substr(static_cast<std::size_t>(planet - 1) * kRecord, kRecord);
}

// The name is stored as a length byte and then its text. Without the unsigned cast a length above
// 127 could turn negative, and as a size it would take in the rest of the record.
std::string Name(const std::string& record) {
  return record.substr(1, static_cast<unsigned char>(record[0]));
}

// Counts the nonzero bytes among the twenty at 1191 to 1210. A flag's value does not matter: one
// of 255 adds one, the same as a flag of 1.
int FlagsSet(const std::string& record) {
  int count = 0;
  for (std::size_t i = 1191; i < 1191 + 20; ++i) count += record[i] != 0;
  return count;
}

TEST(MakeDemoGame, DemoHasTwentyNamedPlanetsMailAndADoorFolder) {
  ScratchDir dir;
  std::string output;
  ASSERT_EQ(RunProgram({MakeDemoGamePath(), dir.Path()}, &output), 0) << output;

  std::string planets;
  ASSERT_TRUE(ReadFileBytes(dir / "VASTREL/PLANETS.DAT", planets));
  ASSERT_EQ(planets.size(), 20 * kRecord);
  EXPECT_EQ(Name(Record(planets, 1)), "Earth");
  EXPECT_EQ(Name(Record(planets, 10)), "Quenyra");
  EXPECT_EQ(Name(Record(planets, 19)), "Tradehold");
  // Byte 1874 is the deleted mark: 1 on planet 12, which status reports as deleted, and 0 on a
  // live planet.
  EXPECT_EQ(Record(planets, 12)[1874], 1);
  EXPECT_EQ(Record(planets, 1)[1874], 0);
  for (int planet = 1; planet <= 20; ++planet) EXPECT_FALSE(Name(Record(planets, planet)).empty());

  // Planet 7 is full: its record's flags and its list's lines make eight.
  std::string list;
  ASSERT_TRUE(ReadFileBytes(dir / "VASTREL/MAIL/IGM7.DAT", list));
  int lines = 0;
  // Counts line ends, stepping over both bytes of each pair. Text after the last CR LF would not
  // be counted.
  for (std::size_t at = list.find("\r\n"); at != std::string::npos;
       at = list.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(FlagsSet(Record(planets, 7)) + lines, 8) << list;

  EXPECT_TRUE(FileExists(dir / "RESORT/korvacfg"));
  std::string program;
  ASSERT_TRUE(ReadFileBytes(dir / "RESORT/KORVA.EXE", program));
  EXPECT_EQ(program.substr(0, 2), "MZ");
  std::string settings;
  ASSERT_TRUE(ReadFileBytes(dir / "RESORT/KORVACFG.DAT", settings));
  // The first line is the game directory as seen from the door folder, in DOS form. The install
  // dialogue offers this same text.
  EXPECT_EQ(settings, "..\\VASTREL\\\r\n1\r\n");
}

// What the README says of the demo, tried as a newcomer would: korvacfg run
// in its door folder finds the setup whole, lists twenty planets with planet 7
// full, two other modules on 19 and 12 deleted, refuses planet 7, and the
// install dialogue offers the game directory ready to accept with Enter.
TEST(MakeDemoGame, TheDemoIsWhatTheReadmeSays) {
  ScratchDir dir;
  std::string output;
  ASSERT_EQ(RunProgram({MakeDemoGamePath(), dir.Path()}, &output), 0) << output;
  const std::string door = dir / "RESORT";
  // No --game is passed, so these runs depend on the working directory and on the settings the
  // demo wrote there.
  auto run = [&](std::vector<std::string> arguments) {
    CommandOptions options;
    options.program = door + "/korvacfg";
    options.arguments = std::move(arguments);
    options.workingDirectory = door;
    return RunCommand(options);
  };
  CommandResult check = run({"check"});
  EXPECT_EQ(check.code, 0) << check.Describe();

  CommandResult status = run({"status", "--json"});
  ASSERT_EQ(status.code, 0) << status.Describe();
  // The comma after the number keeps 20 from matching a longer number. With 21 absent as well, the
  // list ends at twenty.
  EXPECT_NE(status.out.find("{\"number\": 20, "), std::string::npos) << status.out;
  EXPECT_EQ(status.out.find("{\"number\": 21, "), std::string::npos) << status.out;
  for (const char* planet :
       {"{\"number\": 7, \"name\": \"Dunmere\", \"modules\": 8, \"installed\": false, "
        "\"deleted\": false, \"torn_end\": false}",
        "{\"number\": 12, \"name\": \"Silverfen\", \"modules\": 0, \"installed\": false, "
        "\"deleted\": true, \"torn_end\": false}",
        "{\"number\": 19, \"name\": \"Tradehold\", \"modules\": 2, \"installed\": false, "
        "\"deleted\": false, \"torn_end\": false}"}) {
    EXPECT_NE(status.out.find(planet), std::string::npos) << planet << "\n" << status.out;
  }

  std::string before;
  ASSERT_TRUE(ReadFileBytes(dir / "VASTREL/MAIL/IGM7.DAT", before));
  // A full planet must be refused with code 22 and its list left as it was, byte for byte.
  CommandResult full = run({"install", "--planet", "7"});
  EXPECT_EQ(full.code, 22) << full.Describe();
  std::string after;
  ASSERT_TRUE(ReadFileBytes(dir / "VASTREL/MAIL/IGM7.DAT", after));
  EXPECT_EQ(after, before);

  TerminalSession term;
  StartOptions start;
  start.program = door + "/korvacfg";
  start.workingDirectory = door;
  ASSERT_TRUE(term.Start(start)) << term.LastError();
  // Before each key the test waits for the text that proves the step was reached, then for the
  // program to be ready, so that no key goes to an earlier screen.
  ASSERT_TRUE(term.WaitForText("Your choice")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.SendKeys("i");
  ASSERT_TRUE(term.WaitForText("Directory : ..\\VASTREL\\")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.SendKeys(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Install to planet #1?  (Earth)")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  // Declining planet 1 leads back to the main menu, from where Q ends the program with code 0.
  term.SendKeys("n");
  ASSERT_TRUE(term.WaitForText("Your choice")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.SendKeys("q");
  ASSERT_TRUE(term.WaitForExit()) << term.Describe();
  EXPECT_EQ(term.Exit().code, 0) << term.Describe();
}

TEST(MakeDemoGame, WritesTheRecordsAndListsAsAsked) {
  ScratchDir dir;
  std::string output;
  // Planet 1 gets its last flag set to 255 and an empty list, planet 2 a 40-character name and the
  // deleted mark, planet 3 five flags and three list entries.
  ASSERT_EQ(RunProgram({MakeDemoGamePath(),
                        "--game",
                        dir / "G",
                        "--planets",
                        "3",
                        "--name",
                        "2=" + std::string(40, 'x'),
                        "--flags",
                        "3=5",
                        "--flag",
                        "1=20:255",
                        "--deleted",
                        "2",
                        "--tail",
                        "100",
                        "--line",
                        "3=first",
                        "--line",
                        "3=second",
                        "--raw",
                        "3=third",
                        "--empty-list",
                        "1"},
                       &output),
            0)
      << output;
  std::string planets;
  ASSERT_TRUE(ReadFileBytes(dir / "G/PLANETS.DAT", planets));
  // The tail follows the last record: 3 * 2269 + 100 = 6907 bytes.
  ASSERT_EQ(planets.size(), 3 * kRecord + 100);
  const std::string second = Record(planets, 2);
  EXPECT_EQ(Name(second), std::string(40, 'x'));
  EXPECT_EQ(second[1874], 1);
  EXPECT_EQ(FlagsSet(Record(planets, 3)), 5);
  // Flag 20 is the last of the flag bytes, at 1191 + 19 = 1210. Where char is signed, 255 would
  // compare as -1 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(Record(planets, 1)[1191 + 19]), 255);
  // Bytes KORVACFG does not read stay zero.
  EXPECT_EQ(second.substr(1 + 40, 1191 - 41), std::string(1191 - 41, '\0'));

  std::string list;
  ASSERT_TRUE(ReadFileBytes(dir / "G/MAIL/IGM3.DAT", list));
  // --line ends its text with CR LF and --raw adds none, which is how a list with an unfinished
  // last line is made.
  EXPECT_EQ(list, "first\r\nsecond\r\nthird");
  ASSERT_TRUE(ReadFileBytes(dir / "G/MAIL/IGM1.DAT", list));
  EXPECT_EQ(list, "");
  // An empty list is a file of no bytes, while a planet given no list option has no file.
  EXPECT_FALSE(FileExists(dir / "G/MAIL/IGM2.DAT"));
}

TEST(MakeDemoGame, LeavesOutWhatIsTurnedOff) {
  ScratchDir dir;
  ASSERT_EQ(RunProgram({MakeDemoGamePath(), dir.Path(), "--no-mail", "--no-settings",
                        "--no-korvacfg", "--planets", "0"}),
            0);
  // Starts with other text so that the empty result below can only come from the read: with no
  // planets the file still exists, at zero bytes.
  std::string planets = "not read";
  ASSERT_TRUE(ReadFileBytes(dir / "VASTREL/PLANETS.DAT", planets));
  EXPECT_EQ(planets, "");
  EXPECT_FALSE(FileExists(dir / "VASTREL/MAIL"));
  EXPECT_FALSE(FileExists(dir / "RESORT/KORVACFG.DAT"));
  EXPECT_FALSE(FileExists(dir / "RESORT/korvacfg"));
}

// In order: a name for a planet beyond the count, a list line without a mail folder, 21 flags
// where a record holds 20, an unknown option, and no arguments. Only a nonzero exit code is
// required, not a particular one.
TEST(MakeDemoGame, RefusesWhatItCannotMake) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> refused = {
      {"--game", dir / "A", "--planets", "2", "--name", "3=Beyond"},
      {"--game", dir / "B", "--no-mail", "--line", "1=x"},
      {"--game", dir / "C", "--flags", "1=21"},
      {"--unknown"},
      {},
  };
  for (const auto& arguments : refused) {
    std::vector<std::string> argv = {MakeDemoGamePath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    EXPECT_NE(RunProgram(argv, &output), 0) << output;
  }
}

}  // namespace
}  // namespace e2e
