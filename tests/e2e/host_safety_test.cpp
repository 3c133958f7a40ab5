// KORVACFG run as root beside a game whose folders belong to an ordinary
// account, which may have planted anything there: links to other files,
// FIFOs, devices, folders. Every planted file is refused with a line that says
// why, what it points at stays as it was, nothing is made outside the game and
// door folders, and what the program makes or replaces stays usable by the
// account that owns the game. Copies of KORVACFG started together never write
// the entry twice, and stop signals end the program at once in any wait.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/reliability_fixture.h"
#include "tests/e2e/support/installers_lock.h"

namespace e2e {
namespace {

constexpr const char* kAccount = "korvacfg-test";
const std::string kSecret = "only root may read this\n";

// The ordinary account of these tests, made when it is missing.
bool TestAccount(uid_t& uid, gid_t& gid) {
  if (getpwnam(kAccount) == nullptr) {
    std::string command =
        std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kAccount +
        " >/dev/null 2>&1";
    int ignored = std::system(command.c_str());  // another test may have made it meanwhile
    (void)ignored;
  }
  const passwd* account = getpwnam(kAccount);
  if (account == nullptr) return false;
  uid = account->pw_uid;
  gid = account->pw_gid;
  return true;
}

void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  lchown(root.c_str(), uid, gid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    lchown(entry.path().c_str(), uid, gid);
  }
}

// Whether the account can open the file for reading and writing (a folder: list
// it and make a file in it), tried in a child that has become the account.
bool AccountCanRewrite(const std::string& path, uid_t uid, gid_t gid) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) _exit(3);
    if (S_ISDIR(info.st_mode)) _exit(access(path.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 1);
    int fd = open(path.c_str(), O_RDWR);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The screen with the lines that ran over the right edge joined again.
std::string Unwrapped(const std::string& screen) {
  std::string joined;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(start, end - start);
    joined += row;
    if (row.size() != 80) joined += '\n';
    start = end + 1;
  }
  return joined;
}

class HostSafetyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "these tests run KORVACFG as root, as a sysop may";
    ASSERT_TRUE(TestAccount(uid_, gid_)) << "useradd could not make " << kAccount;
  }

  // A game and door folder owned by the account; the scratch folder above them
  // open to it, as /srv or /home are.
  void MakeGame(const std::vector<std::string>& options) {
    ASSERT_TRUE(game_.Make(options));
    chmod(game_.Root().c_str(), 0755);
    ChownTree(game_.GameDir(), uid_, gid_);
    ChownTree(game_.DoorDir(), uid_, gid_);
    secret_ = game_.Root() + "/secret";
    ASSERT_TRUE(WriteFileBytes(secret_, kSecret));
    chmod(secret_.c_str(), 0600);
  }

  std::string Mail(const std::string& name) const { return game_.GameDir() + "/MAIL/" + name; }
  std::string Read(const std::string& path) const {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
    return bytes;
  }

  // Everything under the scratch folder: the game, the door folder, the secret.
  void ExpectNothingMadeOutside() {
    for (const auto& entry : std::filesystem::directory_iterator(game_.Root())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "GAME" || name == "RESORT" || name == "secret" || name == "missing")
          << name << " was made beside the game";
    }
    EXPECT_FALSE(FileExists(game_.Root() + "/missing")) << "made through a dangling link";
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(secret_, bytes));
    EXPECT_EQ(bytes, kSecret) << "the target of a link was written";
    // The secret was copied nowhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_.Root())) {
      if (entry.is_symlink() || !entry.is_regular_file() || entry.path() == secret_) continue;
      ReadFileBytes(entry.path().string(), bytes);
      EXPECT_EQ(bytes.find("only root may read"), std::string::npos) << entry.path();
    }
  }

  ReliabilityGame game_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string secret_;
};

// ---- Planted files -----------------------------------------------------------

enum class Plant { kLinkToSecret, kDanglingLink, kFifo, kDevice, kFolder };
enum class Dialogue { kInstall, kRemoval, kNevermind, kGameDirOnly };

struct PlantedCase {
  const char* name;
  const char* where;  // under the scratch folder
  Plant plant;
  Dialogue dialogue;
  int exitCode;
  const char* shown;    // on the last screen
  const char* refusal;  // the reason on the refusal line, or nullptr for none
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name;
}

const PlantedCase kPlantedCases[] = {
    // The account's link to root's file is not followed even to read it.
    {"ListLinkedToASecretOnInstall", "GAME/MAIL/IGM1.DAT", Plant::kLinkToSecret, Dialogue::kInstall,
     5, "Runtime error 005 at InstallModule.", "symbolic link"},
    {"ListLinkedToASecretOnRemoval", "GAME/MAIL/IGM1.DAT", Plant::kLinkToSecret, Dialogue::kRemoval,
     255, "There are no IGM's installed on that planet.", "symbolic link"},
    {"DanglingListLinkOnInstall", "GAME/MAIL/IGM1.DAT", Plant::kDanglingLink, Dialogue::kInstall, 5,
     "Runtime error 005 at InstallModule.", "symbolic link"},
    {"ListFifoOnInstall", "GAME/MAIL/IGM1.DAT", Plant::kFifo, Dialogue::kInstall, 5,
     "Runtime error 005 at InstallModule.", "FIFO"},
    {"ListFifoOnRemoval", "GAME/MAIL/IGM1.DAT", Plant::kFifo, Dialogue::kRemoval, 255,
     "There are no IGM's installed on that planet.", "FIFO"},
    {"ListDeviceOnRemoval", "GAME/MAIL/IGM1.DAT", Plant::kDevice, Dialogue::kRemoval, 255,
     "There are no IGM's installed on that planet.", "symbolic link"},
    {"BackupLinkedToASecretOnRemoval", "GAME/MAIL/IGM1.BAK", Plant::kLinkToSecret,
     Dialogue::kRemoval, 5, "Runtime error 005 at RemoveModule.", "symbolic link"},
    {"BackupFolderOnRemoval", "GAME/MAIL/IGM1.BAK", Plant::kFolder, Dialogue::kRemoval, 5,
     "Runtime error 005 at RemoveModule.", "folder"},
    {"DanglingBackupLinkOnInstall", "GAME/MAIL/IGM2.BAK", Plant::kDanglingLink, Dialogue::kInstall,
     5, "Runtime error 005 at InstallModule.", "symbolic link"},
    {"DanglingProbeLinkOnNevermind", "GAME/MAIL/TEST.TST", Plant::kDanglingLink,
     Dialogue::kNevermind, 0, "Your choice", nullptr},
    {"ProbeFifoOnNevermind", "GAME/MAIL/TEST.TST", Plant::kFifo, Dialogue::kNevermind, 0,
     "Your choice", nullptr},
    {"SettingsScratchLinkedToASecret", "RESORT/KORVACFG.NEW", Plant::kLinkToSecret,
     Dialogue::kInstall, 5, "Runtime error 005 at SaveSettings.", "symbolic link"},
    {"SettingsLinkedToASecret", "RESORT/KORVACFG.DAT", Plant::kLinkToSecret, Dialogue::kInstall, 5,
     "Runtime error 005 at SaveSettings.", "symbolic link"},
    {"PlanetFileFifo", "GAME/PLANETS.DAT", Plant::kFifo, Dialogue::kGameDirOnly, 255,
     "CANNOT LOCATE", "FIFO"},
    {"PlanetFileLinkedToADevice", "GAME/PLANETS.DAT", Plant::kDevice, Dialogue::kGameDirOnly, 255,
     "CANNOT LOCATE", "symbolic link"},
};

class PlantedFiles : public HostSafetyRun, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  void Plant(const std::string& path, enum Plant plant) {
    std::filesystem::remove(path);
    switch (plant) {
      case Plant::kLinkToSecret:
        ASSERT_EQ(symlink(secret_.c_str(), path.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((game_.Root() + "/missing").c_str(), path.c_str()), 0);
        break;
      case Plant::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
      case Plant::kDevice:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        break;
      case Plant::kFolder:
        ASSERT_TRUE(std::filesystem::create_directory(path));
        break;
    }
    lchown(path.c_str(), uid_, gid_);
  }

  // The dialogue's keys up to its last pause, where the end of input ends the
  // program (exit 255) with the dialogue's last words on the screen.
  std::string Keys(Dialogue dialogue) const {
    switch (dialogue) {
      case Dialogue::kInstall:
        return "i" + game_.GameDir() + "\ry";
      case Dialogue::kRemoval:
        return "u" + game_.GameDir() + "\r\r";
      case Dialogue::kNevermind:
        return "i" + game_.GameDir() + "\rnq";
      case Dialogue::kGameDirOnly:
        return "i" + game_.GameDir() + "\r";
    }
    return "";
  }
};

TEST_P(PlantedFiles, AreRefusedAndLeftAlone) {
  const PlantedCase& c = GetParam();
  // Planet 1 has a list of another module, and for a removal this module's
  // entry too; an install that must make a list works on planet 2, which has none.
  bool onPlanetTwo = std::string(c.where).find("IGM2") != std::string::npos;
  std::vector<std::string> options = {"--settings-line",       "X",      "--settings-line",
                                      onPlanetTwo ? "2" : "1", "--line", "1=Other module"};
  if (c.dialogue == Dialogue::kRemoval) {
    options.push_back("--line");
    options.push_back("1=" + game_.Entry());
  }
  MakeGame(options);
  Plant(game_.Root() + "/" + c.where, c.plant);
  auto started = std::chrono::steady_clock::now();
  ScriptedRun run = game_.Run(Keys(c.dialogue));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(run.hung) << DescribeRun(run);
  EXPECT_LT(took, std::chrono::seconds(10)) << "nothing was waited on";
  EXPECT_EQ(run.code, c.exitCode) << DescribeRun(run);
  std::string screen = Unwrapped(run.screen);
  EXPECT_NE(screen.find(c.shown), std::string::npos) << DescribeRun(run);
  if (c.refusal != nullptr) {
    std::string file = std::filesystem::path(c.where).filename().string();
    std::size_t line = screen.find(file + " refused: ");
    ASSERT_NE(line, std::string::npos) << "the refusal names the file\n" << DescribeRun(run);
    EXPECT_NE(screen.find(c.refusal, line), std::string::npos) << DescribeRun(run);
  }
  struct stat info;
  EXPECT_EQ(lstat((game_.Root() + "/" + c.where).c_str(), &info), 0) << "the planted file stays";
  ExpectNothingMadeOutside();
  EXPECT_FALSE(std::string(c.where) != "GAME/MAIL/IGM1.BAK" && FileExists(Mail("IGM1.BAK")))
      << "no backup of the program's own is left";
  EXPECT_FALSE(std::string(c.where) != "GAME/MAIL/IGM2.BAK" && FileExists(Mail("IGM2.BAK")))
      << "no scratch list of the program's own is left";
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedFiles, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Owners and modes --------------------------------------------------------

// An install that makes MAIL and a list, a second install on another list, a
// removal that rewrites a list: every file made or replaced is the account's
// and the account can rewrite it, whatever root's umask.
TEST_F(HostSafetyRun, WhatTheProgramMakesStaysTheGameAccounts) {
  MakeGame({"--no-mail", "--settings-line", "X", "--settings-line", "1"});
  mode_t oldMask = umask(077);
  ScriptedRun install = game_.Run(game_.InstallKeys());
  ScriptedRun second = game_.Run("i" + game_.GameDir() + "\rd3\ry q");  // now saved: 3
  umask(oldMask);
  ASSERT_EQ(install.code, 0) << DescribeRun(install);
  ASSERT_EQ(second.code, 0) << DescribeRun(second);
  ASSERT_TRUE(WriteFileBytes(Mail("IGM3.DAT"),
                             "Other module\r\n" + game_.Entry() + "\r\n"));  // as the game wrote it
  chown(Mail("IGM3.DAT").c_str(), uid_, gid_);
  chmod(Mail("IGM3.DAT").c_str(), 0640);
  umask(077);
  ScriptedRun removal = game_.Run(game_.RemovalKeys());
  umask(oldMask);
  ASSERT_EQ(removal.code, 0) << DescribeRun(removal);
  ASSERT_EQ(Read(Mail("IGM3.DAT")), "Other module\r\n");

  for (const std::string& path :
       {game_.GameDir() + "/MAIL", Mail("IGM1.DAT"), Mail("IGM3.DAT"), Mail("KORVACFG.LCK"),
        game_.DoorDir() + "/KORVACFG.DAT", game_.DoorDir() + "/KORVACFG.LCK"}) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, uid_) << path;
    EXPECT_EQ(info.st_gid, gid_) << path;
    EXPECT_TRUE(AccountCanRewrite(path, uid_, gid_)) << path;
  }
  struct stat list;
  stat(Mail("IGM3.DAT").c_str(), &list);
  EXPECT_EQ(list.st_mode & 07777, 0640u) << "the rewritten list keeps the mode of the old one";
}

// A removal whose list cannot be replaced stops, and leaves no backup list.
TEST_F(HostSafetyRun, AFailedRemovalLeavesNoBackup) {
  MakeGame({"--settings-line", "X", "--settings-line", "1", "--line", "1=Other module", "--line",
            "1=" + game_.Entry()});
  std::string before = Read(Mail("IGM1.DAT"));
  ScriptedRun run = game_.Run(game_.RemovalKeys(), {{"KORVACFG_TEST_FAIL_KIND", "rename"},
                                                    {"KORVACFG_TEST_FAIL_AT", "1"},
                                                    {"KORVACFG_TEST_FAIL_ERRNO", "EPERM"}});
  EXPECT_EQ(run.code, 5) << DescribeRun(run);
  EXPECT_EQ(Read(Mail("IGM1.DAT")), before);
  EXPECT_FALSE(FileExists(Mail("IGM1.BAK")));
}

// ---- Several copies at once ----------------------------------------------------

class ManyInstallers : public HostSafetyRun, public ::testing::WithParamInterface<bool> {};

// Eight copies of KORVACFG started together from one door folder, all on one
// planet: one entry, never a ninth module, and every copy ends in order.
TEST_P(ManyInstallers, LeaveExactlyOneEntry) {
  const bool listBefore = GetParam();
  std::vector<std::string> options = {"--settings-line", "X", "--settings-line", "1"};
  if (listBefore) {
    for (int i = 1; i <= 6; ++i) {
      options.push_back("--line");
      options.push_back("1=Module " + std::to_string(i));
    }
  }
  MakeGame(options);
  constexpr int kCopies = 8;
  for (int round = 0; round < 3; ++round) {
    std::vector<ScriptedRun> runs(kCopies);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCopies; ++i) {
      // Each copy in a folder of its own (where its screen is kept), all of them
      // the module's program; up to the closing pause, where the end of input
      // ends the copy (255).
      std::string folder = game_.Root() + "/copy" + std::to_string(i);
      std::filesystem::create_directories(folder);
      threads.emplace_back([&, i, folder] {
        runs[i] =
            RunScripted(game_.DoorDir() + "/korvacfg", folder, "i" + game_.GameDir() + "\ry", {});
      });
    }
    for (std::thread& thread : threads) thread.join();
    int installed = 0;
    for (const ScriptedRun& run : runs) {
      ASSERT_FALSE(run.hung) << DescribeRun(run);
      ASSERT_EQ(run.code, 255) << DescribeRun(run);
      bool done = run.screen.find("WORLD INSTALLED") != std::string::npos;
      bool already = run.screen.find("already installed on this planet") != std::string::npos;
      EXPECT_TRUE(done != already) << DescribeRun(run);
      installed += done;
    }
    EXPECT_EQ(installed, round == 0 ? 1 : 0);
    std::vector<std::string> lines = SplitLines(Read(Mail("IGM1.DAT")));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), game_.Entry()), 1);
    EXPECT_EQ(lines.size(), listBefore ? 7u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAList, ManyInstallers, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "ListThere" : "NoList");
                         });

// Eight copies from one door folder, each on a planet of its own: every one
// installs and saves its settings, none stops on another's save.
TEST_F(HostSafetyRun, CopiesFromOneDoorFolderNeverStopOnEachOthersSave) {
  MakeGame({"--settings-line", "X", "--settings-line", "1"});
  constexpr int kCopies = 8;
  std::vector<ScriptedRun> runs(kCopies);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCopies; ++i) {
    std::string folder = game_.Root() + "/copy" + std::to_string(i);
    std::filesystem::create_directories(folder);
    std::string keys = "i" + game_.GameDir() + "\rd" + std::to_string(i + 1) + "\ry";
    threads.emplace_back([&, i, folder, keys] {
      runs[i] = RunScripted(game_.DoorDir() + "/korvacfg", folder, keys, {});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kCopies; ++i) {
    ASSERT_FALSE(runs[i].hung) << DescribeRun(runs[i]);
    EXPECT_EQ(runs[i].code, 255) << DescribeRun(runs[i]);  // ended at the closing pause
    EXPECT_NE(runs[i].screen.find("WORLD INSTALLED"), std::string::npos) << DescribeRun(runs[i]);
    std::vector<std::string> lines = SplitLines(Read(Mail("IGM" + std::to_string(i + 1) + ".DAT")));
    EXPECT_EQ(lines, std::vector<std::string>{game_.Entry()});
  }
  // The settings name the game and one of the planets: a whole file, never a torn one.
  std::vector<std::string> settings = SplitLines(Read(game_.DoorDir() + "/KORVACFG.DAT"));
  ASSERT_EQ(settings.size(), 2u);
  int planet = std::atoi(settings[1].c_str());
  EXPECT_TRUE(planet >= 1 && planet <= kCopies) << settings[1];
  EXPECT_FALSE(FileExists(game_.DoorDir() + "/KORVACFG.NEW"));
}

// ---- Stop signals in any wait --------------------------------------------------

class StopSignals : public DialogueTest {
 protected:
  void SignalEndsWithin(int signal, std::chrono::milliseconds bound) {
    auto sent = std::chrono::steady_clock::now();
    term_.SendSignal(signal);
    ASSERT_TRUE(term_.WaitForExit(std::chrono::seconds(5))) << term_.Describe();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, bound);
    EXPECT_EQ(term_.Exit().code, 255);
    EXPECT_TRUE(term_.ModesRestored()) << "the terminal is given back";
  }
};

class StopSignalsInRetries : public StopSignals, public ::testing::WithParamInterface<int> {};

// The planet file's 3-second retries, on the real clock.
TEST_P(StopSignalsInRetries, EndTheProgramAtOnce) {
  MakeGame({"--tail", "100"});  // a partial record: its read fails, and is retried
  Start();
  OpenDialogue("i");
  Expect("DIR IS GOOD");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(term_.Running());
  SignalEndsWithin(GetParam(), std::chrono::seconds(1));
  EXPECT_FALSE(FileExists(GameDir() + "/MAIL/IGM1.DAT"));
}

INSTANTIATE_TEST_SUITE_P(TermHupInt, StopSignalsInRetries,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
                           return std::string(info.param == SIGTERM  ? "TERM"
                                              : info.param == SIGHUP ? "HUP"
                                                                     : "INT");
                         });

// The wait for another copy of KORVACFG that holds the list's lock.
TEST_F(StopSignals, EndTheProgramWhileWaitingForAnotherCopy) {
  MakeGame({"--line", "1=Other module"});
  int fd = HoldInstallersLock(GameDir() + "/MAIL", 1);
  ASSERT_GE(fd, 0);
  Start();
  OpenDialogue("i");
  Expect("Your choice.");
  Press("y");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(term_.Running()) << "waiting for the other copy";
  SignalEndsWithin(SIGTERM, std::chrono::seconds(1));
  close(fd);
  EXPECT_EQ(Read(GameDir() + "/MAIL/IGM1.DAT"), "Other module\r\n");
}

// A copy that never lets go: the install gives up after the wait, as a sharing
// conflict on the list would stop it, and says why.
TEST_F(StopSignals, AnotherCopyHeldPastTheWaitStopsTheInstall) {
  MakeGame({"--line", "1=Other module"});
  int fd = HoldInstallersLock(GameDir() + "/MAIL", 1);
  ASSERT_GE(fd, 0);
  Start();
  OpenDialogue("i");
  Expect("Your choice.");
  Press("y");
  ASSERT_TRUE(term_.WaitForExit(std::chrono::seconds(10))) << term_.Describe();
  EXPECT_EQ(term_.Exit().code, 5);
  EXPECT_TRUE(term_.WaitForText("Runtime error 005 at AddModuleEntry.", std::chrono::seconds(1)));
  close(fd);
  EXPECT_EQ(Read(GameDir() + "/MAIL/IGM1.DAT"), "Other module\r\n");
}

}  // namespace
}  // namespace e2e
