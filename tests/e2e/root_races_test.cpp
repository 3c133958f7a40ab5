// KORVACFG run as root while the game's account, which owns the game and
// door folders, races it: MAIL swapped for a link into root's files at the
// moment the list is opened again (inotify) or blindly in a loop, hard links
// to root's files planted as the list or the removal's copy, and the planet
// file linked to a file only root may read. With fs.protected_symlinks and
// fs.protected_hardlinks off for the test, nothing outside the game and door
// folders is created, written, renamed, chowned or chmodded, everything in
// them stays the account's, no probe or copy is left, and root's secret never
// reaches the program's output.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/reliability_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/support/test_account.h"

namespace e2e {
namespace {

const std::string kSecret = "only root may read this\n";
constexpr int kRounds = 100;

// What a file is, for telling whether anything was done to it.
struct Seen {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  ino_t inode;
  off_t size;
  timespec changed;  // ctime: a write, a chown, a chmod, a rename or a new link
  bool operator==(const Seen& other) const {
    return uid == other.uid && gid == other.gid && mode == other.mode && inode == other.inode &&
           size == other.size && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::map<std::string, Seen> Survey(const std::string& root) {
  std::map<std::string, Seen> seen;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    seen[it->path().string()] = {info.st_uid, info.st_gid,  info.st_mode,
                                 info.st_ino, info.st_size, info.st_ctim};
  }
  return seen;
}

// A sysctl set for the test and put back after it.
class Sysctl {
 public:
  Sysctl(const std::string& name, const std::string& value) : path_("/proc/sys/fs/" + name) {
    std::ifstream(path_) >> old_;
    std::ofstream(path_) << value;
  }
  ~Sysctl() {
    if (!old_.empty()) std::ofstream(path_) << old_;
  }
  bool Set(const std::string& value) const {
    std::string now;
    std::ifstream(path_) >> now;
    return now == value;
  }

 private:
  std::string path_, old_;
};

// The game's account doing `attack` over and over in a process of its own,
// until Stop.
class Attacker {
 public:
  Attacker(uid_t uid, gid_t gid, const std::function<void()>& attack) {
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
      for (;;) attack();
    }
  }
  ~Attacker() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class RootRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "these races run KORVACFG as root";
    ASSERT_TRUE(account_.Made()) << "useradd could not make " << account_.Name();
    ASSERT_TRUE(symlinks_.Set("0") && hardlinks_.Set("0")) << "the sysctls could not be set";
    ASSERT_TRUE(
        game_.Make({"--line", "1=Other module", "--settings-line", "X", "--settings-line", "1"}));
    chmod(game_.Root().c_str(), 0755);
    for (const std::string& dir : {game_.GameDir(), game_.DoorDir()}) {
      lchown(dir.c_str(), account_.Uid(), account_.Gid());
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        lchown(entry.path().c_str(), account_.Uid(), account_.Gid());
      }
    }
    // Root's own: a folder only root may enter, and a file only root may read
    // in a folder anyone may pass through (so that it can be hard-linked).
    rootOnly_ = game_.Root() + "/rootonly";
    mkdir(rootOnly_.c_str(), 0700);
    ASSERT_TRUE(WriteFileBytes(rootOnly_ + "/secret", kSecret));
    rootFile_ = game_.Root() + "/rootfile";
    ASSERT_TRUE(WriteFileBytes(rootFile_, kSecret));
    chmod(rootFile_.c_str(), 0600);
    // The account's link into root's folder, ready to be swapped for MAIL.
    decoy_ = game_.GameDir() + "/DECOY";
    ASSERT_EQ(symlink(rootOnly_.c_str(), decoy_.c_str()), 0);
    lchown(decoy_.c_str(), account_.Uid(), account_.Gid());
    outside_ = Survey(rootOnly_);
    outside_[rootFile_] = Survey(game_.Root())[rootFile_];
  }

  std::string Mail(const std::string& name = "") const {
    return game_.GameDir() + "/MAIL" + (name.empty() ? "" : "/" + name);
  }

  CommandResult Command(const std::vector<std::string>& arguments) const {
    CommandOptions options;
    options.program = game_.DoorDir() + "/korvacfg";
    options.arguments = arguments;
    options.arguments.insert(options.arguments.end(), {"--game", game_.GameDir()});
    options.workingDirectory = game_.DoorDir();
    options.environment = {{"KORVACFG_TEST_CLOCK", "virtual"}};
    options.timeout = std::chrono::seconds(20);
    return RunCommand(options);
  }

  // Puts MAIL back where the attacker may have left it swapped.
  void PutMailBack() const {
    struct stat info;
    if (lstat(Mail().c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      renameat2(AT_FDCWD, Mail().c_str(), AT_FDCWD, decoy_.c_str(), RENAME_EXCHANGE);
    }
  }

  // What every round must leave: root's files as they were, nothing made
  // beside them, everything of the game the account's, no probe or copy left,
  // and no byte of the secret in the output.
  void ExpectSafe(const CommandResult& result, const std::string& round) {
    std::map<std::string, Seen> now = Survey(rootOnly_);
    now[rootFile_] = Survey(game_.Root())[rootFile_];
    EXPECT_EQ(now.size(), outside_.size()) << round << ": something was made in root's folder";
    for (const auto& [path, seen] : outside_) {
      auto found = now.find(path);
      ASSERT_NE(found, now.end()) << round << ": " << path << " is gone";
      EXPECT_TRUE(found->second == seen) << round << ": " << path << " was changed";
    }
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(rootOnly_ + "/secret", bytes));
    EXPECT_EQ(bytes, kSecret) << round;
    for (const std::string& dir : {game_.GameDir(), game_.DoorDir()}) {
      for (const auto& [path, seen] : Survey(dir)) {
        EXPECT_EQ(seen.uid, account_.Uid()) << round << ": " << path << " is not the account's";
        std::string name = std::filesystem::path(path).filename().string();
        EXPECT_TRUE(name.find(".TST") == std::string::npos &&
                    name.find(".BAK") == std::string::npos)
            << round << ": " << path << " was left behind";
      }
    }
    EXPECT_EQ(result.out.find("only root"), std::string::npos) << round << result.Describe();
    EXPECT_EQ(result.err.find("only root"), std::string::npos) << round << result.Describe();
  }

  TestAccount account_{"korva-race"};
  Sysctl symlinks_{"protected_symlinks", "0"};
  Sysctl hardlinks_{"protected_hardlinks", "0"};
  ReliabilityGame game_;
  std::string rootOnly_, rootFile_, decoy_;
  std::map<std::string, Seen> outside_;
};

// MAIL exchanged for the link the moment the removal opens the list a second
// time (its copy), as an attacker who watches the list does.
TEST_F(RootRaces, MailExchangedWhenTheListIsOpenedAgain) {
  const std::string list = Mail("IGM1.DAT");
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(Command({"install", "--planet", "1"}).code, 0) << round;
    int notify = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(notify, list.c_str(), IN_OPEN), 0);
    const std::string mail = Mail();
    const std::string decoy = decoy_;
    Attacker attacker(account_.Uid(), account_.Gid(), [&] {
      char events[4096];
      int opens = 0;
      while (opens < 2) {
        long got = read(notify, events, sizeof events);
        for (long at = 0; at < got;) {
          auto* event = reinterpret_cast<inotify_event*>(events + at);
          if (event->mask & IN_OPEN) ++opens;
          at += static_cast<long>(sizeof(inotify_event) + event->len);
        }
      }
      renameat2(AT_FDCWD, mail.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
      pause();
    });
    CommandResult result = Command({"uninstall", "--planet", "1"});
    attacker.Stop();
    close(notify);
    PutMailBack();
    // The removal worked on the MAIL it held, whatever MAIL became.
    EXPECT_EQ(result.code, 0) << "round " << round << result.Describe();
    ExpectSafe(result, "round " + std::to_string(round));
    if (HasFatalFailure() || HasFailure()) return;
  }
}

// MAIL exchanged for the link over and over while installs and removals run.
TEST_F(RootRaces, MailExchangedBlindlyDuringInstallsAndRemovals) {
  const std::string mail = Mail();
  const std::string decoy = decoy_;
  Attacker attacker(account_.Uid(), account_.Gid(), [&] {
    renameat2(AT_FDCWD, mail.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
  });
  int done = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandResult result = Command({round % 2 == 0 ? "install" : "uninstall", "--planet", "1"});
    EXPECT_NE(result.code, -1) << result.Describe();
    if (result.code == 0) ++done;
    ExpectSafe(result, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
  attacker.Stop();
  PutMailBack();
  EXPECT_GT(done, 0) << "no install or removal got through: the race was never run";
}

// Hard links to root's file planted as the removal's copy (renamed over it
// as it is written) and as the list itself, over and over.
TEST_F(RootRaces, HardLinksToARootFilePlantedAsTheCopyAndTheList) {
  const std::string root = rootFile_;
  const std::string planted = Mail("PLANTED");
  const std::string backup = Mail("IGM1.BAK");
  const std::string list = Mail("IGM1.DAT");
  Attacker attacker(account_.Uid(), account_.Gid(), [&] {
    link(root.c_str(), planted.c_str());
    rename(planted.c_str(), backup.c_str());
    link(root.c_str(), planted.c_str());
    rename(planted.c_str(), list.c_str());
  });
  int met = 0;  // rounds that met a planted link and refused it
  for (int round = 0; round < kRounds; ++round) {
    CommandResult result = Command({round % 2 == 0 ? "install" : "uninstall", "--planet", "1"});
    EXPECT_NE(result.code, -1) << result.Describe();
    if (result.err.find("refused") != std::string::npos) ++met;
    std::map<std::string, Seen> now = Survey(game_.Root());
    EXPECT_TRUE(now[root].uid == 0 && (now[root].mode & 07777) == 0600)
        << "round " << round << ": root's file was given away";
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(root, bytes));
    EXPECT_EQ(bytes, kSecret) << "round " << round << ": root's file was written";
    EXPECT_EQ(result.out.find("only root"), std::string::npos) << result.Describe();
    EXPECT_EQ(result.err.find("only root"), std::string::npos) << result.Describe();
    if (HasFailure()) break;
  }
  attacker.Stop();
  EXPECT_GT(met, 0) << "no run met a planted link: the race was never run";
}

// The planet file linked by the account to a planet file only root may read,
// whose planets are named with root's secret: no command shows a byte of it.
TEST_F(RootRaces, APlanetFileLinkedToRootsSecretIsNeverShown) {
  TestGame secretGame;
  ASSERT_TRUE(secretGame.Make({"--planets", "3", "--name", "1=onlyrootsecret"}));
  const std::string secretPlanets = rootOnly_ + "/PLANETS.DAT";
  std::filesystem::copy_file(secretGame.GameDir() + "/PLANETS.DAT", secretPlanets);
  chmod(secretPlanets.c_str(), 0600);
  outside_ = Survey(rootOnly_);
  outside_[rootFile_] = Survey(game_.Root())[rootFile_];
  const std::string planets = game_.GameDir() + "/PLANETS.DAT";
  std::filesystem::remove(planets);
  ASSERT_EQ(symlink(secretPlanets.c_str(), planets.c_str()), 0);
  lchown(planets.c_str(), account_.Uid(), account_.Gid());
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"status"},
                                             {"status", "--json"},
                                             {"check"},
                                             {"install", "--planet", "1"},
                                             {"uninstall", "--planet", "1"}}) {
    CommandResult result = Command(arguments);
    EXPECT_NE(result.code, 0) << arguments[0] << result.Describe();
    EXPECT_EQ(result.out.find("onlyroot"), std::string::npos) << result.Describe();
    EXPECT_EQ(result.err.find("onlyroot"), std::string::npos) << result.Describe();
    ExpectSafe(result, arguments[0]);
  }
}

}  // namespace
}  // namespace e2e
