// The command line as a script runs it: no terminal, standard input closed,
// results on standard output, messages on standard error, one exit status per
// outcome; and the game's files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/e2e/support/installers_lock.h"

namespace e2e {
namespace {

class CommandTest : public DialogueTest {
 protected:
  // Three named planets; planet 2 has seven module flags and another module's
  // line (eight modules: full), planet 3 is deleted.
  void MakeSmallGame(std::vector<std::string> more = {}, bool mail = true) {
    std::vector<std::string> options = {"--planets", "3",      "--name",       "1=Earth", "--name",
                                        "2=Marisol", "--name", "3=Verdance",   "--flags", "2=7",
                                        "--deleted", "3",      "--no-settings"};
    if (mail) {
      options.insert(options.end(), {"--line", "2=OTHER|X *"});
    } else {
      options.push_back("--no-mail");
    }
    options.insert(options.end(), more.begin(), more.end());
    MakeGame(options);
  }

  CommandResult Run(std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, std::string>> environment = {}) {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = std::move(arguments);
    options.workingDirectory = DoorDir();
    options.environment = std::move(environment);
    options.environment.emplace_back("KORVACFG_TEST_CLOCK", "virtual");
    return RunCommand(options);
  }

  std::string ReadOr(const std::string& path) const {
    std::string bytes;
    return ReadFileBytes(path, bytes) ? bytes : "<none>";
  }
};

struct Outcome {
  std::vector<std::string> arguments;  // "GAME" stands for the game directory
  int code;
  std::string out;  // expected in standard output ("" for none at all)
  std::string err;  // expected in standard error ("" for none at all)
};

// Every outcome of the commands, run one after another on one game, as a
// script that sets up and takes down the module would.
TEST_F(CommandTest, OutcomesAndExitStatuses) {
  MakeSmallGame();
  const std::vector<Outcome> table = {
      {{"--help"}, 0, "usage: korvacfg", ""},
      {{"--version"}, 0, "korvacfg 1.0", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"install", "--game", "GAME"}, 2, "", "install needs --planet"},
      {{"install", "--planet"}, 2, "", "--planet needs a value"},
      {{"install", "--planet", "x1"}, 2, "", "'x1' is not a planet number"},
      {{"install", "--planet", "0"}, 2, "", "0 is out of range (1 to 100)"},
      {{"install", "--planet", "101"}, 2, "", "101 is out of range"},
      {{"uninstall", "--planet", "any"}, 2, "", "'any' is not a planet number (1 to 100, or all)"},
      {{"status", "install"}, 2, "", "two commands given: status and install"},
      {{"status", "--planet", "1"}, 2, "", "--planet is not an option of status"},
      {{"install", "--planet", "1", "--wait", "soon"}, 2, "", "--wait: 'soon'"},
      {{"status", "--game", "GAME/NOWHERE"}, 24, "", "is not there"},
      {{"install", "--planet", "1", "--game", "GAME/MAIL"}, 24, "", "no PLANETS.DAT"},
      {{"install", "--planet", "4", "--game", "GAME"},
       23,
       "",
       "no planet 4 in PLANETS.DAT, which "
       "has planets 1 to 3"},
      {{"install", "--planet", "2", "--game", "GAME"},
       22,
       "planet 2 (Marisol) already has eight "
       "modules",
       ""},
      {{"uninstall", "--planet", "1", "--game", "GAME"},
       21,
       "not installed on planet 1 (Earth): "
       "it has no module list",
       ""},
      {{"uninstall", "--planet", "all", "--game", "GAME"}, 21, "not installed on any planet", ""},
      {{"install", "--planet", "1", "--game", "GAME"}, 0, "installed on planet 1 (Earth)", ""},
      // From here on the saved game directory serves.
      {{"install", "--planet", "1"}, 20, "already installed on planet 1 (Earth)", ""},
      {{"install", "--planet", "3"}, 0, "installed on planet 3 (Verdance)", "is deleted"},
      {{"uninstall", "--planet", "2"}, 21, "not installed on planet 2 (Marisol)\n", ""},
      {{"uninstall", "--planet", "1"}, 0, "removed 1 copy from planet 1 (Earth)", ""},
      {{"uninstall", "--planet", "all"}, 0, "removed 1 copy from planet 3\n", ""},
      {{"install", "--planet", "3"}, 0, "installed on planet 3 (Verdance)", "is deleted"},
      {{"install", "--planet", "1"}, 0, "installed on planet 1 (Earth)", ""},
      {{"uninstall", "--planet", "all"}, 0, "removed 2 copies from planets 1, 3", ""},
  };
  for (const Outcome& row : table) {
    std::vector<std::string> arguments;
    std::string shown;
    for (std::string argument : row.arguments) {
      if (argument.rfind("GAME", 0) == 0) argument = GameDir() + argument.substr(4);
      shown += argument + " ";
      arguments.push_back(argument);
    }
    CommandResult result = Run(arguments);
    SCOPED_TRACE(shown + "\n" + result.Describe());
    EXPECT_EQ(result.code, row.code);
    if (row.out.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find(row.out), std::string::npos);
    }
    if (row.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(row.err), std::string::npos);
    }
    // A usage mistake shows the usage on standard error.
    if (row.code == 2) {
      EXPECT_NE(result.err.find("usage: korvacfg"), std::string::npos);
    }
  }
  // The lists as the dialogues would have left them, and the settings of the
  // last install.
  EXPECT_EQ(ReadOr(MailFile("IGM1.DAT")), "<none>");
  EXPECT_EQ(ReadOr(MailFile("IGM2.DAT")), "OTHER|X *\r\n");
  EXPECT_EQ(ReadOr(MailFile("IGM3.DAT")), "<none>");
  std::string settings = ReadOr(DoorDir() + "/KORVACFG.DAT");
  EXPECT_NE(settings.find("\r\n1\r\n"), std::string::npos) << settings;
}

TEST_F(CommandTest, InstallWritesTheDialoguesLineAndSettings) {
  MakeSmallGame({}, false);
  CommandResult result = Run({"install", "--planet", "1", "--game", GameDir()});
  ASSERT_EQ(result.code, 0) << result.Describe();
  EXPECT_NE(result.err.find("created"), std::string::npos) << result.Describe();
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  std::string gameDirDos;
  for (char c : GameDir())
    gameDirDos += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Read(DoorDir() + "/KORVACFG.DAT"), gameDirDos + "\\\r\n1\r\n");
}

// On a disk that takes no new file the MAIL folder that is there is not
// reported as made; the install stops on the read-only disk.
TEST_F(CommandTest, MailOnAReadOnlyDiskIsNotCalledCreated) {
  MakeSmallGame();
  CommandResult result = Run({"install", "--planet", "1", "--game", GameDir()},
                             {{"KORVACFG_TEST_FAIL_KIND", "create"},
                              {"KORVACFG_TEST_FAIL_AT", "1"},
                              {"KORVACFG_TEST_FAIL_TIMES", "0"},
                              {"KORVACFG_TEST_FAIL_ERRNO", "EROFS"}});
  EXPECT_EQ(result.code, 5) << result.Describe();
  EXPECT_EQ(result.err.find("created"), std::string::npos) << result.Describe();
  EXPECT_NE(result.err.find("the file system is read-only"), std::string::npos)
      << result.Describe();
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

TEST_F(CommandTest, StatusListsEveryPlanetAsTheLimitCountsIt) {
  MakeSmallGame(
      {"--line", "1=" + std::string(kModuleMarker) + "|C:\\OLD\\KORVA.EXE *", "--flags", "3=2"});
  CommandResult text = Run({"status", "--game", GameDir()});
  EXPECT_EQ(text.code, 0) << text.Describe();
  // Planet 3's flags count only together with a list, as the limit counts them.
  EXPECT_EQ(text.out, "1\tEarth\t1\tinstalled\n2\tMarisol\t8\t-\n3\tVerdance\t0\t-\n");
  EXPECT_EQ(text.err, "");

  CommandResult json = Run({"status", "--json", "--game", GameDir()});
  EXPECT_EQ(json.code, 0) << json.Describe();
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"number\": 1, \"name\": \"Earth\", \"modules\": 1, \"installed\": true, "
            "\"deleted\": false, \"torn_end\": false},\n"
            "  {\"number\": 2, \"name\": \"Marisol\", \"modules\": 8, \"installed\": false, "
            "\"deleted\": false, \"torn_end\": false},\n"
            "  {\"number\": 3, \"name\": \"Verdance\", \"modules\": 0, \"installed\": false, "
            "\"deleted\": true, \"torn_end\": false}\n"
            "]\n");
}

// The host calls that status makes to find the planets' lists, from the
// program's own count of its host operations.
int LookupCalls(const std::string& countsFile) {
  std::string counts;
  if (!ReadFileBytes(countsFile, counts)) return -1;
  int total = 0;
  for (const char* kind : {"stat ", "list "}) {
    std::size_t at = counts.find(std::string("\n") + kind);
    if (at != std::string::npos) total += std::atoi(counts.c_str() + at + 1 + std::strlen(kind));
  }
  return total;
}

// status reads the MAIL folder's names once: finding the lists of 100
// planets takes no more lookups than finding those of 3, and a list whose name
// is in other letters is found as the game's DOS finds it.
TEST_F(CommandTest, StatusLooksUpTheListsInOneReadingOfMail) {
  ScratchDir counts;
  auto lookups = [&](const std::string& planets) {
    MakeGame(
        {"--planets", planets, "--line", "1=OTHER|X *", "--line", "3=OTHER|Y *", "--no-settings"});
    ASSERT_EQ(std::rename(MailFile("IGM3.DAT").c_str(), MailFile("igm3.dat").c_str()), 0);
    CommandResult result = Run({"status", "--game", GameDir()},
                               {{"KORVACFG_TEST_COUNT_OPS", counts / ("ops" + planets)}});
    ASSERT_EQ(result.code, 0) << result.Describe();
    EXPECT_NE(result.out.find("1\tEarth\t1\t-\n2\tMarisol\t0\t-\n3\tVerdance\t1\t-\n"),
              std::string::npos)
        << result.Describe();
  };
  lookups("3");
  lookups("100");
  int few = LookupCalls(counts / "ops3"), many = LookupCalls(counts / "ops100");
  ASSERT_GT(few, 0);
  EXPECT_LE(many, few + 2) << "3 planets: " << few << ", 100 planets: " << many;
}

// A game node holding a planet's list in any DOS mode: every command that
// reads or changes the list stops with the held status, whatever the mode
// (a script retries it later), and the list stays as it was. The install's
// stop keeps the runtime error that the dialogue's stop shows. Only status,
// which reads the list in compatibility mode as the game does, reads it beside
// a node that holds it in compatibility mode too.
TEST_F(CommandTest, ListHeldInAnyModeStopsAsHeldAndChangesNothing) {
  MakeSmallGame({"--line", "1=OTHER|X *"});
  std::string before = Read(MailFile("IGM1.DAT"));
  for (const char* mode : {"0x00", "0x01", "0x02", "0x10", "0x11", "0x12", "0x20", "0x21", "0x22",
                           "0x30", "0x31", "0x32", "0x40", "0x41", "0x42"}) {
    HeldFile node(mode, "60", MailFile("IGM1.DAT"));
    ASSERT_TRUE(node.Held()) << mode;
    for (const char* command : {"install", "uninstall", "status"}) {
      std::vector<std::string> arguments = {command, "--game", GameDir()};
      if (std::string(command) != "status") arguments.insert(arguments.end(), {"--planet", "1"});
      CommandResult result = Run(arguments);
      SCOPED_TRACE(std::string(mode) + " " + command + "\n" + result.Describe());
      if (std::string(command) == "status" && std::string(mode).rfind("0x0", 0) == 0) {
        EXPECT_EQ(result.code, 0);
        EXPECT_NE(result.out.find("1\tEarth\t1\t-\n"), std::string::npos);
        continue;
      }
      EXPECT_EQ(result.code, 25);
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find("held by another program"), std::string::npos);
      if (std::string(command) == "install") {
        EXPECT_NE(result.err.find("Runtime error 0"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), before);
  EXPECT_FALSE(FileExists(MailFile("IGM1.BAK")));
  EXPECT_FALSE(FileExists(DoorDir() + "/KORVACFG.DAT"));
}

TEST_F(CommandTest, HeldPlanetFileIsWaitedForThenStopsAsHeld) {
  MakeSmallGame();
  {
    // A node writing the planet file: the record read waits, as the dialogue's does.
    HeldFile node("0x42", "60", GameDir() + "/PLANETS.DAT");
    ASSERT_TRUE(node.Held());
    CommandResult result = Run({"install", "--planet", "1", "--game", GameDir()});
    EXPECT_EQ(result.code, 25) << result.Describe();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("PLANETS.DAT is busy"), std::string::npos) << result.Describe();
    EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
    CommandResult at0 = Run({"install", "--planet", "1", "--wait", "0", "--game", GameDir()});
    EXPECT_EQ(at0.code, 25) << at0.Describe();
    EXPECT_NE(at0.err.find("; waiting at most 0 s\n"), std::string::npos) << at0.Describe();
    CommandResult atOneAndAHalf =
        Run({"install", "--planet", "1", "--wait", "1.5", "--game", GameDir()});
    EXPECT_EQ(atOneAndAHalf.code, 25) << atOneAndAHalf.Describe();
    // What is left of the wait when the command says it, in as few decimals as it needs.
    const std::string said = "; waiting at most 1";
    std::size_t at = atOneAndAHalf.err.find(said);
    ASSERT_NE(at, std::string::npos) << atOneAndAHalf.Describe();
    std::string rest = atOneAndAHalf.err.substr(at + said.size());
    rest = rest.substr(0, rest.find('\n'));
    bool plain = rest == " s" || (rest.size() >= 4 && rest.size() <= 6 && rest[0] == '.' &&
                                  rest.compare(rest.size() - 2, 2, " s") == 0 &&
                                  rest.find_first_not_of("0123456789", 1) == rest.size() - 2 &&
                                  rest[rest.size() - 3] != '0');
    EXPECT_TRUE(plain) << "'1" << rest << "'\n" << atOneAndAHalf.Describe();
  }
  // A node that denies everything: the file is there but cannot be opened.
  HeldFile node("0x12", "60", GameDir() + "/PLANETS.DAT");
  ASSERT_TRUE(node.Held());
  CommandResult result = Run({"status", "--game", GameDir()});
  EXPECT_EQ(result.code, 25) << result.Describe();
  EXPECT_NE(result.err.find("held by another program"), std::string::npos) << result.Describe();
}

// Refusals that no wait mends are not holds: a list that is a symbolic link,
// or one with other names (hard links), stops install and uninstall with
// runtime error 5 and its own status 5, so that a script does not retry it.
TEST_F(CommandTest, ListRefusedForWhatItIsIsNotHeld) {
  MakeSmallGame({"--line", "1=OTHER|X *"});
  ScratchDir elsewhere;
  ASSERT_TRUE(WriteFileBytes(elsewhere / "list", "OTHER|Y *\r\n"));
  ASSERT_EQ(symlink((elsewhere / "list").c_str(), MailFile("IGM3.DAT").c_str()), 0);
  ASSERT_EQ(link(MailFile("IGM1.DAT").c_str(), (elsewhere / "second name").c_str()), 0);
  const std::pair<const char*, const char*> lists[] = {{"1", "it has other names (hard links)"},
                                                       {"3", "it is a symbolic link"}};
  for (const auto& [planet, why] : lists) {
    for (const char* command : {"install", "uninstall"}) {
      CommandResult result = Run({command, "--planet", planet, "--game", GameDir()});
      SCOPED_TRACE(std::string(command) + " " + planet + "\n" + result.Describe());
      if (std::string(command) == "uninstall" && std::string(planet) == "1") {
        // Reading it harms no one: the removal finds no copy to take out.
        EXPECT_EQ(result.code, 21);
        continue;
      }
      EXPECT_EQ(result.code, 5);
      EXPECT_NE(result.err.find(why), std::string::npos);
      EXPECT_NE(result.err.find("korvacfg: Runtime error 005 at "), std::string::npos);
      EXPECT_EQ(result.err.find("held by another program"), std::string::npos);
    }
  }
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), "OTHER|X *\r\n");
  EXPECT_EQ(Read(elsewhere / "list"), "OTHER|Y *\r\n");
}

// Another program that holds the installers' lock byte of planet 1's list
// (here: this test): --wait bounds the wait for it, and the message names it
// for what it is, not as another KORVACFG.
TEST_F(CommandTest, InstallersLockHeldPastTheWaitStopsAsHeld) {
  MakeSmallGame();
  // The lock file exists once an installer has changed a list.
  ASSERT_EQ(Run({"install", "--planet", "1", "--game", GameDir()}).code, 0);
  ASSERT_EQ(Run({"uninstall", "--planet", "1"}).code, 0);
  int fd = HoldInstallersLock(GameDir() + "/MAIL", 1);
  ASSERT_GE(fd, 0);
  CommandResult result = Run({"install", "--planet", "1", "--wait", "0.5"});
  close(fd);
  EXPECT_EQ(result.code, 25) << result.Describe();
  EXPECT_NE(result.err.find("KORVACFG.LCK refused: another program (process " +
                            std::to_string(getpid()) + ", "),
            std::string::npos)
      << result.Describe();
  EXPECT_NE(result.err.find("did not let go in time"), std::string::npos) << result.Describe();
  EXPECT_EQ(result.err.find("another KORVACFG"), std::string::npos) << result.Describe();
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

// A process whose command is korvacfg holding the installers' lock of planet
// 1's list (a sleep started under that name, with the lock's open file handed
// down): the next KORVACFG that waits for it past --wait names it as another
// KORVACFG, with its process.
TEST_F(CommandTest, InstallersLockHeldByAnotherKorvacfgIsNamedAsOne) {
  MakeSmallGame();
  ASSERT_EQ(Run({"install", "--planet", "1", "--game", GameDir()}).code, 0);
  ASSERT_EQ(Run({"uninstall", "--planet", "1"}).code, 0);
  ScratchDir bin;
  const std::string holderName = bin / "korvacfg";
  ASSERT_EQ(symlink("/bin/sleep", holderName.c_str()), 0);
  int fd = HoldInstallersLock(GameDir() + "/MAIL", 1);
  ASSERT_GE(fd, 0);
  pid_t holder = fork();
  if (holder == 0) {
    fcntl(fd, F_SETFD, 0);  // the lock's open file goes on in the sleeper
    execl(holderName.c_str(), "korvacfg", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);  // the lock stays: the sleeper's handle holds the open file
  ASSERT_GT(holder, 0);
  std::string comm;
  for (int i = 0; i < 200 && comm != "korvacfg\n"; ++i) {
    usleep(10000);
    ReadFileBytes("/proc/" + std::to_string(holder) + "/comm", comm);
  }
  ASSERT_EQ(comm, "korvacfg\n");
  CommandResult result = Run({"install", "--planet", "1", "--wait", "0.2"});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(result.code, 25) << result.Describe();
  EXPECT_NE(result.err.find("refused: another KORVACFG (process " + std::to_string(holder) +
                            ") is changing these files and did not finish in time"),
            std::string::npos)
      << result.Describe();
  EXPECT_FALSE(FileExists(MailFile("IGM1.DAT")));
}

// The health check on a good setup, then with the game on a mount that keeps
// its locks on one machine (a mount table this machine cannot make).
TEST_F(CommandTest, CheckReportsEachItemAndTheMountsLocks) {
  MakeSmallGame();
  ASSERT_TRUE(WriteFileBytes(DoorDir() + "/KORVA.EXE", "MZ"));
  CommandResult good = Run({"check", "--game", GameDir()});
  EXPECT_EQ(good.code, 0) << good.Describe();
  for (const char* item :
       {"ok\tdrive map\t", "ok\tgame directory\t", "ok\tplanet file\t3 planets", "ok\tMAIL\t",
        "ok\tdoor folder\t", "ok\tmodule line\t", "ok\tfile system\t", "ok\tsharing locks\t"}) {
    EXPECT_NE(good.out.find(item), std::string::npos) << item << "\n" << good.Describe();
  }
  ScratchDir fixtures;
  ASSERT_TRUE(WriteFileBytes(fixtures / "mountinfo",
                             "22 1 252:1 / / rw,relatime shared:1 - nfs fs1:/export rw,vers=3,"
                             "nolock,local_lock=all,addr=10.0.0.5\n"));
  CommandResult nfs =
      Run({"check", "--game", GameDir()}, {{"KORVACFG_TEST_MOUNTINFO", fixtures / "mountinfo"}});
  EXPECT_EQ(nfs.code, 1) << nfs.Describe();
  EXPECT_NE(nfs.out.find("warning\tfile system\tnfs on / from fs1:/export: mounted with nolock"),
            std::string::npos)
      << nfs.Describe();

  std::remove((DoorDir() + "/KORVA.EXE").c_str());
  CommandResult bad =
      Run({"check", "--game", GameDir() + "/NOWHERE"}, {{"KORVACFG_DRIVES", "C=relative"}});
  EXPECT_EQ(bad.code, 2) << bad.Describe();
  EXPECT_NE(bad.out.find("error\tdrive map\tKORVACFG_DRIVES: bad entry \"C=relative\""),
            std::string::npos)
      << bad.Describe();
  EXPECT_NE(bad.out.find("error\tgame directory\t"), std::string::npos) << bad.Describe();
  EXPECT_NE(bad.out.find("error\tdoor folder\t"), std::string::npos) << bad.Describe();
}

// A planet file that stays unreadable: the dialogue's report, in ERROR.LOG too.
TEST_F(CommandTest, UnreadablePlanetFileIsLoggedAndFails) {
  MakeSmallGame();
  CommandResult result = Run({"status", "--game", GameDir()}, {{"KORVACFG_TEST_FAIL_KIND", "read"},
                                                               {"KORVACFG_TEST_FAIL_AT", "1"},
                                                               {"KORVACFG_TEST_FAIL_TIMES", "0"}});
  EXPECT_EQ(result.code, 26) << result.Describe();
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("with file READING PLANETS.DAT"), std::string::npos)
      << result.Describe();
  EXPECT_NE(ReadOr(DoorDir() + "/ERROR.LOG").find("with file READING PLANETS.DAT"),
            std::string::npos);
}

TEST_F(CommandTest, InstallWhileADialogueShowsThePlanet) {
  MakeSmallGame({"--settings-line", "X", "--settings-line", "1"});
  Start();
  OpenDialogue("i");
  Expect("Install to planet #1?  (Earth)");
  Ready();
  CommandResult result = Run({"install", "--planet", "1", "--game", GameDir()});
  EXPECT_EQ(result.code, 0) << result.Describe();
  // The dialogue, confirming the same planet now, finds the command's line.
  Press("y");
  Expect("An IGM with this name is already installed on this planet.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")), Entry() + "\r\n");
  Press(" ");
  Expect("Your choice");
  QuitAndExpectCode(0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// ---- Stop signals ------------------------------------------------------------

struct SignalCase {
  const char* name;
  int number;
};
const SignalCase kStopSignals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}};

// Nothing a run made for a moment is left in MAIL: no probe, no copy.
void ExpectNoScratchIn(const std::string& mail) {
  for (const auto& entry : std::filesystem::directory_iterator(mail)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "IGM1.DAT" || name == "IGM2.DAT" || name == "KORVACFG.LCK")
        << name << " was left in MAIL";
  }
}

// A command caught by a stop signal while it waits for another copy of
// KORVACFG: the wait ends at once, with 255 and nothing left behind.
TEST_F(CommandTest, AStopSignalEndsTheWaitAtOnceWith255) {
  MakeSmallGame();
  ASSERT_EQ(Run({"install", "--planet", "1", "--game", GameDir()}).code, 0);
  const std::string before = ReadOr(MailFile("IGM1.DAT"));
  for (const SignalCase& signal : kStopSignals) {
    int fd = HoldInstallersLock(GameDir() + "/MAIL", 1);
    ASSERT_GE(fd, 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (chdir(DoorDir().c_str()) != 0) _exit(126);
      std::string program = DoorDir() + "/korvacfg";
      execl(program.c_str(), program.c_str(), "uninstall", "--planet", "1", "--wait", "60",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in its wait by now
    auto sent = std::chrono::steady_clock::now();
    kill(pid, signal.number);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto took = std::chrono::steady_clock::now() - sent;
    close(fd);
    if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << signal.name << " " << status;
    EXPECT_LT(took, std::chrono::seconds(2)) << signal.name;
    EXPECT_EQ(ReadOr(MailFile("IGM1.DAT")), before) << signal.name;
    ExpectNoScratchIn(GameDir() + "/MAIL");
  }
}

// A stop signal while a removal copies the list (right after the copy is
// made, and after its bytes are written): 255, the list as it was, the copy
// gone; and the same after the removal's replace, with the new list.
TEST_F(CommandTest, AStopSignalDuringARemovalsCopyLeavesNoCopy) {
  MakeSmallGame({"--line", "1=Other module"});
  ASSERT_EQ(Run({"install", "--planet", "1", "--game", GameDir()}).code, 0);
  const std::string before = ReadOr(MailFile("IGM1.DAT"));
  struct Point {
    const char* kind;
    const char* after;  // the removal's last create and its copy's write
    bool replaced;
  } const points[] = {{"create", "2", false}, {"write", "2", false}, {"rename", "1", true}};
  for (const SignalCase& signal : kStopSignals) {
    for (const Point& point : points) {
      ASSERT_TRUE(WriteFileBytes(MailFile("IGM1.DAT"), before));
      CommandResult result =
          Run({"uninstall", "--planet", "1"}, {{"KORVACFG_TEST_KILL_KIND", point.kind},
                                               {"KORVACFG_TEST_KILL_AFTER", point.after},
                                               {"KORVACFG_TEST_KILL_SIGNAL", signal.name}});
      std::string where = std::string(signal.name) + " after " + point.kind + " " + point.after;
      EXPECT_EQ(result.code, 255) << where << "\n" << result.Describe();
      std::string list = ReadOr(MailFile("IGM1.DAT"));
      if (point.replaced) {
        EXPECT_EQ(list.find("Mirovane"), std::string::npos) << where << "\n" << list;
      } else {
        EXPECT_EQ(list, before) << where;
      }
      ExpectNoScratchIn(GameDir() + "/MAIL");
    }
  }
}

}  // namespace
}  // namespace e2e
