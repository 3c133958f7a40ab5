// The game's processes as check lists them and the commands warn of them,
// from a /proc of the test's making (KORVACFG_TEST_PROC).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/support/fake_proc.h"

namespace e2e {
namespace {

// Sets up a demo game and three invented processes around it: one with a game file open, one with
// a game file open from another mount namespace, and one whose open files can't be read. Each test
// then runs the real program against that process list and looks for its warnings in the captured
// output.
class EmulatorWarnings : public DialogueTest {
 protected:
  void SetUp() override {
    MakeGame();
    std::string planets = GameDir() + "/PLANETS.DAT";
    WriteFile(game_.Root() + "/off.conf", "[dos]\nshare=false\n");
    // The share setting is reached only through the -conf argument, so off.conf has to exist
    // before a command runs.
    proc_.Add({.pid = 300,
               .exe = "/opt/korva-emulators/dosbox-x/bin/dosbox-x",
               .argv = {"dosbox-x", "-conf", game_.Root() + "/off.conf"},
               .openFiles = {planets}});
    proc_.Add({.pid = 301,
               .exe = "/usr/libexec/dosemu2/dosemu2.bin",
               .argv = {"dosemu2.bin"},
               .openFiles = {GameDir() + "/MAIL/IGM1.DAT"},
               .mountNamespace = "mnt:[4026532777]"});
    // Its open files are hidden, so check can't tie it to the game and is expected to count it ("1
    // process of ") rather than name it.
    proc_.Add({.pid = 302, .uid = getuid(), .exe = "/bin/x", .fdsHidden = true});
  }

  CommandResult Run(std::vector<std::string> arguments) {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = std::move(arguments);
    options.workingDirectory = DoorDir();
    options.environment = {{"KORVACFG_TEST_PROC", proc_.root()}};
    return RunCommand(options);
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // command reads it.
    std::ofstream(path) << text;
  }

  // Built from game_, which is ready by then because base class members are constructed first.
  FakeProc proc_{game_.Root() + "/proc"};
};

TEST_F(EmulatorWarnings, CheckListsTheGamesProcessesAndWhatItCannotSee) {
  CommandResult check = Run({"check", "--game", GameDir()});
  // The match stops after the pid and the next one resumes at the closing bracket, leaving the
  // text between them unchecked.
  EXPECT_NE(check.out.find("warning\tgame process\tDOSBox-X (pid 300, "), std::string::npos)
      << check.Describe();
  EXPECT_NE(check.out.find(") with [dos] share off has PLANETS.DAT open; it shares nothing with "
                           "other programs"),
            std::string::npos)
      << check.Describe();
  EXPECT_NE(check.out.find("warning\tgame process\tdosemu2 (pid 301, "), std::string::npos);
  EXPECT_NE(check.out.find("has MAIL/IGM1.DAT open and runs in another mount namespace"),
            std::string::npos)
      << check.Describe();
  EXPECT_NE(check.out.find("warning\tgame processes\t1 process of "), std::string::npos)
      << check.Describe();
  EXPECT_NE(check.out.find("run korvacfg check as root"), std::string::npos);
  EXPECT_GE(check.code, 1);
}

TEST_F(EmulatorWarnings, InstallAndUninstallWarnOnStandardErrorAndGoOn) {
  // The order matters: uninstall works on the game as install left it, as nothing is rebuilt
  // between the two.
  for (const char* command : {"install", "uninstall"}) {
    CommandResult result = Run({command, "--planet", "1", "--game", GameDir()});
    EXPECT_EQ(result.code, 0) << command << "\n" << result.Describe();
    EXPECT_NE(result.err.find("korvacfg: warning: DOSBox-X (pid 300, "), std::string::npos)
        << result.Describe();
    // The same process that check lists must be absent here.
    EXPECT_EQ(result.err.find("dosemu2"), std::string::npos) << result.Describe();
  }
}

}  // namespace
}  // namespace e2e
