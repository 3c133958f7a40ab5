// The set-ups sysops run KORVACFG in: a drive map for the DOS emulator the
// game runs under, Linux paths typed beside it, and door folders whose DOS
// path does not fit the module entry or cannot be written in code page 437.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

// A folder under `base` whose DOS form (C:, backslashes, a trailing one) has
// exactly `length` characters.
std::string FolderOfDosLength(const std::string& base, std::size_t length) {
  std::string folder = base;
  std::size_t left = length - DosDirOf(base).size();
  for (char name = 'a'; left > 0; ++name) {
    std::size_t size = std::min<std::size_t>(200, left - 1);
    if (left - 1 - size == 1) --size;  // leave room for one more name of a letter at least
    folder += "/" + std::string(size, name);
    left -= size + 1;
  }
  return folder;
}

class SysopSetups : public DialogueTest {
 protected:
  void StartIn(const std::string& door,
               std::vector<std::pair<std::string, std::string>> environment = {}) {
    StartOptions options;
    options.program = door + "/korvacfg";
    options.workingDirectory = door;
    options.environment = std::move(environment);
    ASSERT_TRUE(term_.Start(options)) << term_.LastError();
  }

  // korvacfg in `door`, then the install dialogue: refused with `message`,
  // nothing written anywhere.
  void ExpectInstallRefused(const std::string& door, const std::string& message) {
    std::string output;
    ASSERT_TRUE(game_.Make({"--door", door}, &output)) << output;
    const auto before = ReadTree(game_.Root());
    StartIn(door);
    Expect("Your choice");
    Press("i");
    Expect(message);
    Expect("Nothing was changed.");
    EXPECT_EQ(term_.ScreenText().find("Directory :"), std::string::npos) << term_.Describe();
    Press(" ");
    Expect("Your choice");
    EXPECT_EQ(ReadTree(game_.Root()), before);
    QuitAndExpectCode(0);
  }
};

TEST_F(SysopSetups, BadDriveMapEntriesStopBeforeTheScreenIsDrawn) {
  MakeGame();
  struct BadMap {
    std::string map;
    std::string entry;
    std::string reason;
  };
  const BadMap maps[] = {
      {"C", "C", "no \"=\""},
      {"1=/tmp", "1=/tmp", "no drive letter"},
      {"C=relative/dir", "C=relative/dir", "is not an absolute path"},
      {"C=/;D=/nonexistent/folder", "D=/nonexistent/folder", "does not exist"},
  };
  for (const BadMap& bad : maps) {
    TerminalSession term;
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    options.environment = {{"KORVACFG_DRIVES", bad.map}};
    ASSERT_TRUE(term.Start(options));
    ASSERT_TRUE(term.WaitForExit()) << term.Describe();
    EXPECT_EQ(term.Exit().code, 2) << bad.map;
    const std::string& output = term.Output();
    EXPECT_NE(output.find("KORVACFG_DRIVES: bad entry \"" + bad.entry + "\": "), std::string::npos)
        << output;
    EXPECT_NE(output.find(bad.reason), std::string::npos) << output;
    EXPECT_NE(output.find("LETTER=/absolute/existing/folder"), std::string::npos) << output;
    EXPECT_EQ(output.find("\x1b["), std::string::npos) << "the screen was drawn: " << bad.map;
    std::string difference;
    EXPECT_TRUE(term.ModesRestored(&difference)) << difference;
  }
}

// The game and the door on the emulator's C:, the game directory typed as
// the Linux path: the settings keep it as the game sees it.
TEST_F(SysopSetups, LinuxPathTypedWhileDrivesAreMapped) {
  MakeGame({"--no-settings"});
  StartIn(DoorDir(), {{"KORVACFG_DRIVES", "C=" + game_.Root()}});
  Expect("Your choice");
  OpenDialogue("i");
  Expect("Install to planet #1?");
  Press("y");
  Expect("WORLD INSTALLED.");
  EXPECT_EQ(Read(MailFile("IGM1.DAT")),
            std::string(kModuleMarker) + "|C:\\RESORT\\KORVA.EXE *\r\n");
  EXPECT_EQ(Read(DoorDir() + "/KORVACFG.DAT"), "C:\\GAME\\\r\n1\r\n");
  Press(" ");
  // A path from the root of the emulator's drive, as DOS reads it.
  Press("u");
  Expect("Directory :");
  Press("/GAME");
  Press(keys::kEnter);
  Expect("DIR IS GOOD");
}

TEST_F(SysopSetups, DoorFolderOfTheLongestPathTheEntryHoldsInstalls) {
  const std::string door = FolderOfDosLength(game_.Root(), 220);
  ASSERT_EQ(DosDirOf(door).size(), 220u);
  std::string output;
  ASSERT_TRUE(game_.Make({"--door", door, "--no-settings"}, &output)) << output;
  StartIn(door);
  Expect("Your choice");
  OpenDialogue("i");
  Expect("Install to planet #1?");
  Press("y");
  Expect("WORLD INSTALLED.");
  const std::string entry = Read(MailFile("IGM1.DAT"));
  EXPECT_EQ(entry, ModuleEntryFor(door) + "\r\n");
  EXPECT_EQ(entry.size(), 255u + 2);
}

TEST_F(SysopSetups, DoorFolderTooLongForTheEntryIsRefused) {
  ExpectInstallRefused(FolderOfDosLength(game_.Root(), 221), "is too long to fit");
}

// 247 characters and KORVACFG.DAT would be cut to ...\KORVACFG, the program.
TEST_F(SysopSetups, DoorFolderOf247CharactersNeverReadsAnotherFile) {
  ExpectInstallRefused(FolderOfDosLength(game_.Root(), 247), "is too long to fit");
}

TEST_F(SysopSetups, DoorFolderThatCodePage437CannotWriteIsRefused) {
  ExpectInstallRefused(game_.Root() + "/RESORT\xE2\x82\xAC", "has a name that DOS cannot write");
}

}  // namespace
}  // namespace e2e
