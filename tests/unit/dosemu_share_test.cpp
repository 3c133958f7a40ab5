// dosemu2's share modes seen both ways, against a dosemu2 side played by this
// test: lock folders made and flocked the way dosemu2 makes them, under a base
// folder of the test's own.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dosemu_check.h"
#include "platform/dos_handles.h"
#include "platform/dosemu_share.h"
#include "tests/support/dos_share_table.h"
#include "tests/unit/temp_drive.h"

namespace {

using share_table::SecondOpenResult;

// The account that stands in for the game's owner in the root tests; their fixture has useradd
// create it when it does not exist yet.
constexpr const char* kAccount = "korvacfg-test";

// An entry's name is the whole host path in one folder name. A slash would split it into nested
// folders, so /x/c/SHARE.DAT becomes \x\c\SHARE.DAT.
std::string Spelled(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// dosemu2's side of the protocol: what its open of a file in a DOS mode tests
// and takes, each entry a folder under dosemu2_sh/ with a flocked lock file.
class Dosemu2Side {
 public:
  explicit Dosemu2Side(std::string base) : base_(std::move(base)) {}
  // An explicit CloseAll beforehand is fine: it empties held_, so the destructor finds no entry
  // left to release.
  ~Dosemu2Side() { CloseAll(); }

  std::string Shares() const { return base_ + "/dosemu2_sh"; }

  // 0 admitted (entries taken), 32 refused, as dosemu2 answers.
  int Open(const std::string& hostPath, std::uint8_t mode) {
    std::string name = Spelled(hostPath);
    // The low three bits are the access, bits 4 to 6 the sharing: 0x42 gives access 2 and share 4
    // (read/write, deny none), 0x12 gives access 2 and share 1 (read/write, deny both).
    int access = mode & 7, share = (mode >> 4) & 7;
    bool reads = access != 1, writes = access != 0;
    bool denyR = share == 1 || share == 3, denyW = share == 1 || share == 2;
    // Share 0 is compatibility mode. It conflicts only with a share-mode holder, so two
    // compatibility opens are admitted side by side here.
    if (share == 0) {
      if (Held(name + ".noncompat")) return 32;
      Take(name + ".compat");
    } else {
      // The rule runs both ways: the access wanted against what others deny, and what this open
      // denies against the access others have. With .denyW held, 0x42 is refused and 0x40 passes.
      // Every test comes before the first Take, so a refused open leaves no entry behind.
      if (Held(name + ".compat") || (reads && Held(name + ".denyR")) ||
          (writes && Held(name + ".denyW")) || (denyR && Held(name + ".R")) ||
          (denyW && Held(name + ".W"))) {
        return 32;
      }
      Take(name + ".noncompat");
      if (denyR) Take(name + ".denyR");
      if (denyW) Take(name + ".denyW");
    }
    if (reads) Take(name + ".R");
    if (writes) Take(name + ".W");
    // The bare name is taken in every mode, beside the entries that tell the modes apart.
    Take(name);
    return 0;
  }

  // dosemu2's test: an exclusive try on the entry folder.
  bool Held(const std::string& name) const {
    // A missing folder means nobody holds the entry. Opening it afresh matters: flock locks belong
    // to the open file description, so a lock taken elsewhere in this same process still
    // conflicts.
    int fd = open((Shares() + "/" + name).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // Any holder's shared lock makes the exclusive try fail at once. If the try succeeds, the
    // close below drops the lock again, so testing leaves nothing held.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
  }

  // Prepares a scratch folder holding an already locked lock file and renames it into place, so a
  // new entry never appears without its lock. The scratch folder lies under base_, beside
  // dosemu2_sh, which lets a plain rename move it. A failed ASSERT returns from this method only;
  // Open carries on and still answers 0.
  void Take(const std::string& name) {
    std::string scratch = base_ + "/" + name + ".XXXXXX";
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    // The count of entries held keeps the names of one object apart: LCK..<pid>_0, then _1 and so
    // on.
    std::string lock = "LCK.." + std::to_string(getpid()) + "_" + std::to_string(held_.size());
    int lockFd = open((scratch + "/" + lock).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    mkdir(Shares().c_str(), 0755);
    std::string entry = Shares() + "/" + name;
    // The rename fails when the entry exists and is not empty, which means another holder's lock
    // file is in it. Ours then joins that file in the existing folder, and the emptied scratch
    // folder is removed.
    if (rename(scratch.c_str(), entry.c_str()) != 0) {
      ASSERT_EQ(rename((scratch + "/" + lock).c_str(), (entry + "/" + lock).c_str()), 0);
      rmdir(scratch.c_str());
    }
    int entryFd = open(entry.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(entryFd, 0);
    // Shared, so that several holders of one entry can coexist while each of them defeats the
    // exclusive try in Held.
    ASSERT_EQ(flock(entryFd, LOCK_SH), 0);
    held_.push_back({entry, entry + "/" + lock, entryFd, lockFd});
  }

  // The lock file has to go before its folder, because rmdir removes only empty folders. That also
  // protects other holders: an entry with their lock file in it stays, and so does dosemu2_sh
  // while it has entries.
  void CloseAll() {
    for (const Entry& entry : held_) {
      unlink(entry.lockFile.c_str());
      close(entry.lockFd);
      rmdir(entry.folder.c_str());
      close(entry.folderFd);
    }
    held_.clear();
    rmdir(Shares().c_str());
  }

 private:
  // Both descriptors stay open for as long as the entry is held, since closing them gives up the
  // locks.
  struct Entry {
    std::string folder, lockFile;
    int folderFd, lockFd;
  };
  std::string base_;
  std::vector<Entry> held_;
};

std::vector<std::uint8_t> AllModes() {
  std::vector<std::uint8_t> modes;
  for (std::uint8_t mode : share_table::kCompatibilityOpens) modes.push_back(mode);
  for (std::uint8_t mode : share_table::kShareModeOpens) modes.push_back(mode);
  return modes;
}

// Closes at once after a successful open, so only the DOS code remains and one probe cannot
// influence the next.
int TryOpen(const Str& path, std::uint8_t mode) {
  int handle = -1;
  int code = DosOpen(path, mode, handle);
  if (code == 0) DosClose(handle);
  return code;
}

class DosemuShare : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(drive_.C("SHARE.DAT"), "data");
    root_ = drive_.root() + "/tmp";
    std::filesystem::create_directory(root_);
    setenv("KORVACFG_TEST_DOSEMU_ROOT", root_.c_str(), 1);
    base_ = root_ + "/dosemu2_" + std::to_string(geteuid());
    mkdir(base_.c_str(), 0755);
    // The mode given to mkdir is cut by the umask; chmod sets exactly 0755.
    chmod(base_.c_str(), 0755);
    // Entry names are compared as text, so the path is resolved first, free of symbolic links.
    file_ = std::filesystem::canonical(drive_.C("SHARE.DAT")).string();
  }

  // An absent dosemu2_sh counts as no entries, as directory_iterator would throw on it. The order
  // of the names is unspecified.
  std::vector<std::string> SharesNow() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(base_ + "/dosemu2_sh")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(base_ + "/dosemu2_sh")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDrive drive_;
  std::string root_, base_, file_;
  const Str path_{"C:\\SHARE.DAT"};
};

TEST_F(DosemuShare, ItsOpenRefusesOursByTheDosRule) {
  for (std::uint8_t first : AllModes()) {
    // A new object for each first mode: its destructor releases the entries before the next mode
    // is tried.
    Dosemu2Side dosemu(base_);
    ASSERT_EQ(dosemu.Open(file_, first), 0);
    for (std::uint8_t second : AllModes()) {
      EXPECT_EQ(TryOpen(path_, second), SecondOpenResult(first, second))
          << std::hex << "dosemu2 holds 0x" << int(first) << ", ours 0x" << int(second);
    }
  }
  // Once it lets go, everything is admitted and nothing of ours is left.
  EXPECT_EQ(TryOpen(path_, 0x12), 0);
  EXPECT_TRUE(SharesNow().empty());
}

TEST_F(DosemuShare, OurOpenIsWhatItsTestSees) {
  for (std::uint8_t first : AllModes()) {
    int handle = -1;
    ASSERT_EQ(DosOpen(path_, first, handle), 0);
    for (std::uint8_t second : AllModes()) {
      Dosemu2Side dosemu(base_);
      // The played dosemu2 knows one refusal code, so whatever refusal the table gives is expected
      // as 32.
      int expected = SecondOpenResult(first, second) == 0 ? 0 : 32;
      EXPECT_EQ(dosemu.Open(file_, second), expected)
          << std::hex << "ours holds 0x" << int(first) << ", dosemu2 0x" << int(second);
    }
    DosClose(handle);
    EXPECT_TRUE(SharesNow().empty()) << "left after closing 0x" << std::hex << int(first);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/dosemu2_sh"));
  }
}

TEST_F(DosemuShare, AProgramThatEndsWithAFileOpenLeavesNoEntries) {
  // A stop ends the program with its files open, as a failed read does.
  EXPECT_EXIT(
      {
        int handle = -1;
        if (DosOpen(path_, 0x22, handle) != 0 || SharesNow().empty()) std::exit(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(SharesNow().empty());
  EXPECT_FALSE(std::filesystem::exists(base_ + "/dosemu2_sh"));
}

TEST_F(DosemuShare, TheEntriesOfAnOpenAreDosemu2sNames) {
  int handle = -1;
  ASSERT_EQ(DosOpen(path_, 0x22, handle), 0);  // read/write, deny write
  std::string name = Spelled(file_);
  // 0x22 is access 2 with share 2: reading and writing give .R and .W, the denial gives .denyW,
  // and a nonzero share gives .noncompat.
  std::vector<std::string> expected = {name, name + ".R", name + ".W", name + ".denyW",
                                       name + ".noncompat"};
  std::vector<std::string> shares = SharesNow();
  std::sort(expected.begin(), expected.end());
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(shares, expected);
  // Nothing left beside them: no scratch folder, no dosemu2_ex entry.
  std::vector<std::string> inBase;
  for (const auto& entry : std::filesystem::directory_iterator(base_)) {
    inBase.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inBase, std::vector<std::string>{"dosemu2_sh"});
  DosClose(handle);
}

TEST_F(DosemuShare, ASecondSpellingOfTheFileIsTestedAndTaken) {
  std::string link = drive_.root() + "/other";
  ASSERT_EQ(symlink((drive_.root() + "/c").c_str(), link.c_str()), 0);
  std::string spelling = link + "/SHARE.DAT";
  Dosemu2Side dosemu(base_);
  ASSERT_EQ(dosemu.Open(spelling, 0x20), 0);  // read, deny write, under the other name
  EXPECT_EQ(TryOpen(path_, 0x42), 5);         // a writer is denied
  int handle = -1;
  ASSERT_EQ(DosOpen(path_, 0x40, handle), 0);  // a reader is not
  // Our open is seen under both names: a writer of either spelling is refused.
  Dosemu2Side second(base_);
  EXPECT_TRUE(second.Held(Spelled(file_) + ".R"));
  EXPECT_TRUE(second.Held(Spelled(spelling) + ".R"));
  DosClose(handle);
  // Only this name is checked after the close: dosemu still holds .R under the other spelling.
  EXPECT_FALSE(second.Held(Spelled(file_) + ".R"));
}

TEST_F(DosemuShare, DeleteAndRenameOfAFileDosemu2HoldsAreRefused) {
  Dosemu2Side dosemu(base_);
  // Even a deny-none reader blocks both calls, so it is the open itself that counts, not what it
  // denies.
  ASSERT_EQ(dosemu.Open(file_, 0x40), 0);
  EXPECT_EQ(DosDelete(path_), 5);
  EXPECT_TRUE(gDosHandles.lastRefusalShared);
  EXPECT_EQ(DosRename(path_, "C:\\OTHER.DAT"), 5);
  dosemu.CloseAll();
  EXPECT_EQ(DosRename(path_, "C:\\OTHER.DAT"), 0);
  EXPECT_EQ(DosDelete("C:\\OTHER.DAT"), 0);
}

TEST_F(DosemuShare, StaleEntriesLeftByACrashHoldNothing) {
  // A dosemu2 that was killed leaves its folders and lock files, unlocked.
  std::string stale = base_ + "/dosemu2_sh/" + Spelled(file_) + ".denyW";
  // The entry exists but nobody has flocked it, so an exclusive try succeeds and the writer below
  // is admitted despite the .denyW name.
  std::filesystem::create_directories(stale);
  WriteHostFile(stale + "/LCK..1_abcdef", "");
  int handle = -1;
  ASSERT_EQ(DosOpen(path_, 0x42, handle), 0);
  DosClose(handle);
  EXPECT_TRUE(std::filesystem::exists(stale));  // dosemu2's own clean-up removes it
}

// Folders that are not trusted: their entries are not tested, and nothing is made.
TEST_F(DosemuShare, UntrustedAccountFoldersAreIgnored) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& root, const std::string& base);
    const char* why;
  };
  const Case cases[] = {
      {"base a link",
       [](const std::string& root, const std::string& base) {
         std::filesystem::rename(base, root + "/real");
         std::filesystem::create_directory_symlink(root + "/real", base);
       },
       "it is a symbolic link"},
      {"base writable by others",
       [](const std::string&, const std::string& base) { chmod(base.c_str(), 0777); },
       "others may write in it"},
      {"shares writable by group",
       [](const std::string&, const std::string& base) {
         chmod((base + "/dosemu2_sh").c_str(), 0775);
       },
       "others may write in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dosemu2Side dosemu(base_);
    // Taken before the folders are spoiled: 0x12 denies everything, so the same mode being
    // admitted below shows that the entries were not consulted. It also creates the dosemu2_sh
    // that the last case changes.
    ASSERT_EQ(dosemu.Open(file_, 0x12), 0);
    c.spoil(root_, base_);
    DosemuAccountView view = ViewDosemuAccount(geteuid());
    EXPECT_EQ(view.use, DosemuUse::kIgnored);
    EXPECT_NE(view.why.find(c.why), std::string::npos) << view.why;
    EXPECT_EQ(TryOpen(path_, 0x12), 0);
    dosemu.CloseAll();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directory(root_);
    mkdir(base_.c_str(), 0755);
  }
  EXPECT_EQ(ViewDosemuAccount(geteuid()).use, DosemuUse::kBothWays);
  std::filesystem::remove(base_);
  EXPECT_EQ(ViewDosemuAccount(geteuid()).use, DosemuUse::kAbsent);
}

TEST_F(DosemuShare, CheckSaysHowEachAccountsFoldersAreUsed) {
  auto only = [](const std::vector<CheckItem>& items) {
    EXPECT_EQ(items.size(), 1u);
    // The empty item lets the test go on to report its failures instead of indexing an empty
    // vector.
    return items.empty() ? CheckItem{} : items[0];
  };
  CheckItem used = only(CheckDosemuShare(drive_.C(), {}));
  EXPECT_EQ(used.level, CheckLevel::kOk);
  EXPECT_NE(used.detail.find(base_ + "): its opens and ours are seen both ways"), std::string::npos)
      << used.detail;
  EXPECT_TRUE(DosemuNotices(drive_.C(), {}).empty());

  chmod(base_.c_str(), 0777);
  CheckItem ignored = only(CheckDosemuShare(drive_.C(), {}));
  EXPECT_EQ(ignored.level, CheckLevel::kWarning);
  EXPECT_NE(ignored.detail.find(base_ + " is ignored (others may write in it)"), std::string::npos)
      << ignored.detail;
  EXPECT_EQ(DosemuNotices(drive_.C(), {}), std::vector<std::string>{ignored.detail});

  std::filesystem::remove(base_);
  CheckItem none = only(CheckDosemuShare(drive_.C(), {}));
  EXPECT_EQ(none.level, CheckLevel::kOk);
  EXPECT_NE(none.detail.find("no dosemu2 lock folders"), std::string::npos) << none.detail;
}

// Root: the game's account owns the file and its lock folders.
class DosemuShareAsRoot : public DosemuShare {
 protected:
  void SetUp() override {
    DosemuShare::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make entries as another account";
    if (getpwnam(kAccount) == nullptr) {
      std::string command = std::string("useradd --system --no-create-home --shell ") +
                            "/usr/sbin/nologin " + kAccount + " >/dev/null 2>&1";
      int ignored = std::system(command.c_str());
      (void)ignored;
    }
    const passwd* account = getpwnam(kAccount);
    ASSERT_NE(account, nullptr) << "useradd could not make " << kAccount;
    uid_ = account->pw_uid;
    gid_ = account->pw_gid;
    // Lets other accounts pass through the scratch directory to the file and the lock folders.
    chmod(drive_.root().c_str(), 0755);
    ASSERT_EQ(chown(drive_.C("SHARE.DAT").c_str(), uid_, gid_), 0);
    // The base fixture named this folder after root's uid; the owner's uid must be in the name
    // here.
    std::filesystem::remove(base_);
    base_ = root_ + "/dosemu2_" + std::to_string(uid_);
    mkdir(base_.c_str(), 0755);
    ASSERT_EQ(chown(base_.c_str(), uid_, gid_), 0);
  }
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(DosemuShareAsRoot, EntriesAreMadeAsTheAccount) {
  int handle = -1;
  ASSERT_EQ(DosOpen(path_, 0x20, handle), 0);
  std::vector<std::string> shares = SharesNow();
  ASSERT_FALSE(shares.empty());
  struct stat info;
  ASSERT_EQ(stat((base_ + "/dosemu2_sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid_);
  for (const std::string& name : shares) {
    std::string entry = base_ + "/dosemu2_sh/" + name;
    ASSERT_EQ(stat(entry.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_) << name;
    for (const auto& lock : std::filesystem::directory_iterator(entry)) {
      ASSERT_EQ(stat(lock.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, uid_) << lock.path();
    }
  }
  // The account's dosemu2 adds its own lock file to our entry and removes it.
  pid_t child = fork();
  if (child == 0) {
    // Groups are dropped first, because after setuid the process no longer has the right to change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(2);
    Dosemu2Side dosemu(base_);
    int code = dosemu.Open(file_, 0x40);  // read, deny none: admitted beside ours
    // Needed explicitly, as _exit runs no destructors. HasFailure is asked as well because a
    // failed ASSERT in Take does not change the code Open returns.
    dosemu.CloseAll();
    _exit(code == 0 && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  DosClose(handle);
  EXPECT_TRUE(SharesNow().empty());
}

TEST_F(DosemuShareAsRoot, AnotherAccountOnlyTestsTheEntries) {
  Dosemu2Side dosemu(base_);
  ASSERT_EQ(dosemu.Open(file_, 0x20), 0);  // read, deny write
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base_)) {
    // The entries were made by this root process, so they are handed over to look like the
    // account's own.
    ASSERT_EQ(lchown(entry.path().c_str(), uid_, gid_), 0);  // as the account's dosemu2 made them
  }
  // With the file writable by everyone, the refusal of 0x42 in the child comes from the share
  // entries and not from file permissions.
  chmod(drive_.C("SHARE.DAT").c_str(), 0666);
  // A program of an account that is neither root nor the folders' owner, in
  // the owner's group, which may look into the entries.
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(65534) != 0) _exit(2);
    // Each step has its own exit code, so the status compared in the parent names the step that
    // failed.
    if (ViewDosemuAccount(uid_).use != DosemuUse::kTestOnly) _exit(3);
    if (TryOpen(path_, 0x42) != 5) _exit(4);  // the game's open is seen
    std::size_t before = SharesNow().size();
    if (TryOpen(path_, 0x40) != 0) _exit(5);  // a reader goes on, and leaves nothing
    if (SharesNow().size() != before) _exit(6);
    std::string notice =
        "dosemu2 of uid " + std::to_string(uid_) + ": its opens are seen, ours are not";
    std::vector<std::string> notices = DosemuNotices(drive_.C(), {});
    _exit(std::find(notices.begin(), notices.end(), notice) != notices.end() ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
