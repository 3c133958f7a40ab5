// Root taking on an ordinary account's file-system identity and coming back:
// what the account could not do fails while it is worn, files made belong to
// the account, and root's own rights and groups are whole again after.
#include "platform/fs_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_account.h"

namespace {

// Tries WearIdentity and PutOffIdentity against the kernel itself, with real open, mkdir and chown
// calls in a temporary tree. The fixture builds the tree as root; a test wears an identity, probes
// what it may do, puts it off and compares Groups() with the list kept in gFsIdentity. That state
// belongs to the whole process, so TearDown puts the identity off again after a test that stopped
// early. Giving up root for good is left to a forked child.
std::vector<gid_t> Groups() {
  // Asked with size 0, getgroups writes nothing and returns the count, which sizes the buffer for
  // the second call.
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  groups.resize(
      static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  return groups;
}

class FsIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "taking on another identity needs root";
    ASSERT_TRUE(account_.Made()) << "useradd could not make " << account_.Name();
    char pattern[] = "/tmp/korvacfg-fsid-XXXXXX";
    root_ = mkdtemp(pattern);
    // mkdtemp makes the folder 0700; without this the account could not reach its own folder
    // inside, and the probes would fail for the wrong reason.
    chmod(root_.c_str(), 0755);
    own_ = root_ + "/own";
    mkdir(own_.c_str(), 0700);
    chown(own_.c_str(), account_.Uid(), account_.Gid());
    secret_ = root_ + "/secret";
    int fd = open(secret_.c_str(), O_CREAT | O_WRONLY, 0600);
    close(fd);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed ASSERT. The identity goes first because
    // remove_all needs root's rights; root_ is still empty if SetUp stopped before mkdtemp.
    PutOffIdentity();
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  TestAccount account_{"korva-fsid"};
  std::string root_, own_, secret_;
};

TEST_F(FsIdentity, WornIdentityHasOnlyTheAccountsRightsAndMakesItsFiles) {
  ASSERT_EQ(WearIdentity(account_.Uid(), account_.Gid()), 0);
  EXPECT_TRUE(gFsIdentity.worn);
  EXPECT_LT(open(secret_.c_str(), O_RDONLY), 0) << "root's rights leaked into the identity";
  // EACCES shows that the path was reached and mode 0600 refused it; a missing file would give
  // ENOENT.
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(mkdir((root_ + "/made").c_str(), 0700), 0) << "wrote a root folder as the account";
  EXPECT_NE(chown(own_.c_str(), 0, 0), 0) << "gave a file to root as the account";

  std::string made = own_ + "/new";
  int fd = open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0660);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, account_.Uid());
  EXPECT_EQ(info.st_gid, account_.Gid());
  std::vector<gid_t> groups = Groups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), account_.Gid()), groups.end());
  EXPECT_EQ(std::find(groups.begin(), groups.end(), 0), groups.end()) << "root's group kept";

  ASSERT_EQ(PutOffIdentity(), 0);
  EXPECT_FALSE(gFsIdentity.worn);
  fd = open(secret_.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << "root's rights did not come back";
  close(fd);
  EXPECT_EQ(Groups(), gFsIdentity.ownGroups);
}

TEST_F(FsIdentity, AnIdWithoutAccountEntryGetsNoGroupsAndSwitchingPutsOffTheFirst) {
  ASSERT_EQ(WearIdentity(account_.Uid(), account_.Gid()), 0);
  // A uid no account has: the files of a deleted account.
  const uid_t stray = 4000000;
  ASSERT_EQ(getpwuid(stray), nullptr);
  // The account's identity is still worn here, so this call must replace it with no PutOffIdentity
  // in between.
  ASSERT_EQ(WearIdentity(stray, stray), 0);
  EXPECT_EQ(gFsIdentity.uid, stray);
  EXPECT_TRUE(Groups().empty());
  EXPECT_NE(mkdir((root_ + "/stray").c_str(), 0777), 0) << "the stray id wrote root's folder";
  EXPECT_LT(open((own_ + "/x").c_str(), O_CREAT | O_WRONLY, 0600), 0)
      << "the stray id wrote the account's folder";
  ASSERT_EQ(PutOffIdentity(), 0);
  EXPECT_EQ(Groups(), gFsIdentity.ownGroups);
}

TEST_F(FsIdentity, AnOrdinaryAccountMayNotChangeIdentity) {
  pid_t pid = fork();
  if (pid == 0) {
    // Groups and gid go before the uid: once setuid has dropped root, the process may no longer
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(account_.Gid()) != 0 || setuid(account_.Uid()) != 0) {
      _exit(2);
    }
    bool refused = !MayChangeIdentity() && WearIdentity(0, 0) == EPERM && !gFsIdentity.worn;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
