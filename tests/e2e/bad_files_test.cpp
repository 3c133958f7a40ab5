// Game and settings files of every odd kind, one table: each gets its own
// message or stop, never a crash, a hang or a lost line. The keys end where the
// dialogue waits at its closing pause, so the screen still shows its outcome
// (the end of input there ends the program with code 255).
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct BadFileCase {
  const char* name;
  std::vector<std::string> gameOptions;
  Files written;      // under the scratch directory; nullopt: a directory there
  const char* held;   // a file held open by another program meanwhile, or nullptr
  const char* keys;   // from the main menu, "<DIR>" standing for the game directory
  int exitCode;       // 255: the program waited at its closing pause
  const char* shown;  // text on the last screen
  Files expected;     // files afterwards; nullopt: absent. Everything else unchanged.
};

const std::string kHugeLine = "Huge " + std::string(100 * 1024, 'h');
const std::string kLongSettings(10 * 1024, 'S');
const std::string kNamesWithEscapes[] = {
    "2=Esc\x1b[2J\x1b[31mRed\x1b]0;title\x07 Bell\x07 `c Tab\t X\x01\x02\x1f\x7f",
    "3=\x1b[99;99H\x1b[s\x1b[u\x1b[K\x1b[1000D\x1b[6n\x1b[?25l" + std::string(200, 'N')};

const BadFileCase kCases[] = {
    // Planet files.
    {"EmptyPlanetFile",
     {"--planets", "0"},
     {},
     nullptr,
     "i<DIR>\r",
     0,
     "ERROR 100 with file READING PLANETS.DAT Disk read error",
     {}},
    {"OneBytePlanetFile",
     {"--planets", "0", "--tail", "1"},
     {},
     nullptr,
     "u<DIR>\r",
     0,
     "ERROR 100 with file READING PLANETS.DAT Disk read error",
     {}},
    {"PartialLastRecord",
     {"--planets", "3", "--tail", "1000"},
     {},
     nullptr,
     "i<DIR>\r",
     0,
     "ERROR 100 with file READING PLANETS.DAT Disk read error",
     {}},
    {"MorePlanetsThanTheTable",
     {"--planets", "150"},
     {},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", "{ENTRY}\r\n"}}},
    {"NamesWithControlsAndEscapes",
     {"--planets", "3", "--name", kNamesWithEscapes[0], "--name", kNamesWithEscapes[1]},
     {},
     nullptr,
     "u<DIR>\r2\r",
     255,
     "ERROR: There are no IGM's installed on that planet.",
     {}},
    {"InstallOnPlanetWithEscapesInItsName",
     {"--planets", "3", "--name", kNamesWithEscapes[1]},
     {},
     nullptr,
     "i<DIR>\rd3\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM3.DAT", "{ENTRY}\r\n"}}},
    {"PlanetFileHeldDenyRead",
     {},
     {},
     "GAME/PLANETS.DAT",
     "i<DIR>\r",
     255,
     "CANNOT LOCATE PLANETS.DAT IN THAT DIR",
     {}},

    // Module lists.
    {"HugeLineKeptByTheRemoval",
     {},
     {{"GAME/MAIL/IGM1.DAT", kHugeLine + "\r\n{ENTRY}\r\nLast\r\n"}},
     nullptr,
     "u<DIR>\r\r",
     255,
     "Found a copy and removed it",
     {{"GAME/MAIL/IGM1.DAT", kHugeLine + "\r\nLast\r\n"}}},
    {"HugeLineCountsAsOne",
     {},
     {{"GAME/MAIL/IGM1.DAT", kHugeLine + "\r\n"}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", kHugeLine + "\r\n{ENTRY}\r\n"}}},
    {"NulBytesKeptByTheRemoval",
     {},
     {{"GAME/MAIL/IGM1.DAT", std::string("A\0B\r\n{ENTRY}\r\n\0\0\r\nC\0", 20)}},
     nullptr,
     "u<DIR>\r\r",
     255,
     "Found a copy and removed it",
     {{"GAME/MAIL/IGM1.DAT", std::string("A\0B\r\n\0\0\r\nC\0\r\n", 13)}}},
    {"LastLineWithoutLineEnd",
     {},
     {{"GAME/MAIL/IGM1.DAT", "Other module"}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", "Other module\r\n{ENTRY}\r\n"}}},
    {"LoneCrEndsTheLastLine",
     {},
     {{"GAME/MAIL/IGM1.DAT", "Other module\r"}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", "Other module\r{ENTRY}\r\n"}}},
    {"ListOfACtrlZOnly",
     {},
     {{"GAME/MAIL/IGM1.DAT", "\x1a"}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", "{ENTRY}\r\n"}}},
    {"ListIsADirectoryOnInstall",
     {},
     {{"GAME/MAIL/IGM1.DAT", std::nullopt}},
     nullptr,
     "i<DIR>\ry",
     5,
     "Runtime error 005 at ",
     {}},
    {"ListIsADirectoryOnRemoval",
     {},
     {{"GAME/MAIL/IGM1.DAT", std::nullopt}},
     nullptr,
     "u<DIR>\r\r",
     255,
     "ERROR: There are no IGM's installed on that planet.",
     {}},
    // A list that cannot be read (held deny-read by another program, which
    // stops a reader whatever its permissions, root included).
    {"UnreadableListOnInstall",
     {},
     {{"GAME/MAIL/IGM1.DAT", "Other module\r\n"}},
     "GAME/MAIL/IGM1.DAT",
     "i<DIR>\ry",
     5,
     "Runtime error 005 at ",
     {}},
    {"UnreadableListOnRemoval",
     {},
     {{"GAME/MAIL/IGM1.DAT", "{ENTRY}\r\n"}},
     "GAME/MAIL/IGM1.DAT",
     "u<DIR>\r\r",
     255,
     "ERROR: There are no IGM's installed on that planet.",
     {}},
    {"MailIsAFile",
     {"--no-mail"},
     {{"GAME/MAIL", "not a directory"}},
     nullptr,
     "i<DIR>\r",
     5,  // MAIL cannot be made: a file is in the way
     "Runtime error 005 at AskGameDir.",
     {}},

    // Settings files.
    {"SettingsOfOneLongLine",
     {"--no-settings"},
     {{"RESORT/KORVACFG.DAT", kLongSettings}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM1.DAT", "{ENTRY}\r\n"}, {"RESORT/KORVACFG.DAT", "{GAMEDIR}\r\n1\r\n"}}},
    {"SettingsWithNulBytes",
     {"--no-settings"},
     {{"RESORT/KORVACFG.DAT", std::string("C:\\X\0Y\\\r\n\0 3\r\n", 14)}},
     nullptr,
     "i<DIR>\ry",
     255,
     "WORLD INSTALLED.",
     {{"GAME/MAIL/IGM3.DAT", "{ENTRY}\r\n"}}},
    {"SettingsNumberNotANumber",
     {"--no-settings"},
     {{"RESORT/KORVACFG.DAT", "C:\\X\\\r\nabc\r\n"}},
     nullptr,
     "i<DIR>\r",
     106,
     "Runtime error 106 at LoadSettings.",
     {}},
    {"SettingsHeldDenyRead",
     {"--no-settings"},
     {{"RESORT/KORVACFG.DAT", "C:\\X\\\r\n7\r\n"}},
     "RESORT/KORVACFG.DAT",
     "i<DIR>\ry",
     5,
     "Runtime error 005 at SaveSettings.",
     {{"GAME/MAIL/IGM1.DAT", "{ENTRY}\r\n"}}},
};

void PrintTo(const BadFileCase& bad, std::ostream* out) {
  *out << bad.name;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class BadFiles : public ::testing::TestWithParam<BadFileCase> {
 protected:
  std::string Fill(const std::string& text) const {
    // The game directory as typed and stored: upper case, a backslash added.
    std::string typed;
    for (char c : game_.GameDir()) typed += static_cast<char>(std::toupper(c));
    std::string filled = Replace(text, "{ENTRY}", game_.Entry());
    filled = Replace(filled, "{GAMEDIR}", typed + "\\");
    return Replace(filled, "<DIR>", game_.GameDir());
  }
  ReliabilityGame game_;
};

TEST_P(BadFiles, GetTheirMessageOrStop) {
  const BadFileCase& bad = GetParam();
  ASSERT_TRUE(game_.Make(bad.gameOptions));
  for (const auto& [path, bytes] : bad.written) {
    std::string full = game_.Root() + "/" + path;
    std::filesystem::remove_all(full);
    if (bytes) {
      ASSERT_TRUE(WriteFileBytes(full, Fill(*bytes)));
    } else {
      std::filesystem::create_directories(full);
    }
  }
  FileSet before = game_.Files();
  std::optional<HeldFile> held;
  if (bad.held != nullptr) {
    held.emplace("0x30", "30", game_.Root() + "/" + bad.held);  // read access, others may not read
    ASSERT_TRUE(held->Held());
  }

  ScriptedRun run = game_.Run(Fill(bad.keys));
  held.reset();
  ASSERT_FALSE(run.hung) << DescribeRun(run);
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  EXPECT_EQ(run.code, bad.exitCode) << DescribeRun(run);
  EXPECT_NE(run.screen.find(bad.shown), std::string::npos) << DescribeRun(run);

  FileSet now = game_.Files();
  std::set<std::string> checked;
  for (const auto& [path, bytes] : bad.expected) {
    checked.insert(path);
    auto it = now.find(path);
    if (!bytes) {
      EXPECT_TRUE(it == now.end()) << path;
    } else {
      ASSERT_TRUE(it != now.end()) << path;
      EXPECT_EQ(it->second, Fill(*bytes)) << path;
    }
  }
  // Nothing else changes, but for the scratch files, the error log and the
  // settings that an install saves (or the MAIL directory it makes).
  for (const auto& [path, bytes] : before) {
    if (checked.count(path) || IsScratchName(path)) continue;
    if (path.ends_with("KORVACFG.DAT") && bad.expected.size() > 0) continue;
    auto it = now.find(path);
    EXPECT_TRUE(it != now.end() && it->second == bytes) << path << " changed";
  }
  for (const auto& [path, bytes] : now) {
    if (checked.count(path) || IsScratchName(path) || path.ends_with("ERROR.LOG")) continue;
    if (path.ends_with("KORVACFG.DAT") || path == "GAME/MAIL/") continue;
    EXPECT_TRUE(before.count(path)) << path << " appeared";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
