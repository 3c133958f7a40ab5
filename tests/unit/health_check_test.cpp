// The mount table as the health check reads it, and its judgement of each kind
// of file system: fixture lines of the kinds this machine cannot mount.
#include "app/health_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<MountEntry> FixtureTable() {
  std::ifstream in(std::string(KORVACFG_SOURCE_DIR) + "/tests/unit/fixtures/mountinfo.txt");
  std::vector<MountEntry> table;
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    if (ParseMountInfoLine(line, entry)) table.push_back(entry);
  }
  return table;
}

TEST(MountTable, ParsesFieldsAndFindsTheClosestMount) {
  std::vector<MountEntry> table = FixtureTable();
  ASSERT_EQ(table.size(), 11u);
  const MountEntry* bind = MountHolding(table, "/srv/bind fs/GAME");
  ASSERT_NE(bind, nullptr);
  EXPECT_EQ(bind->mountPoint, "/srv/bind fs");  // \040 undone
  EXPECT_EQ(bind->fsType, "fuse");
  EXPECT_EQ(bind->source, "/home/bbs/real");
  EXPECT_EQ(MountHolding(table, "/srv/nfs-lock/inner/x")->fsType, "tmpfs");
  EXPECT_EQ(MountHolding(table, "/srv/nfs-lock/innerx")->fsType, "nfs4");
  EXPECT_EQ(MountHolding(table, "/home/bbs")->mountPoint, "/");
  MountEntry entry;
  EXPECT_FALSE(ParseMountInfoLine("22 1 252:1 / / rw", entry));
  EXPECT_TRUE(HasMountOption("rw,nolock,vers=3", "nolock"));
  EXPECT_FALSE(HasMountOption("rw,nolockx", "nolock"));
  EXPECT_EQ(MountOptionValue("rw,local_lock=all", "local_lock"), "all");
}

struct Case {
  const char* mountPoint;
  CheckLevel level;
  const char* says;
};

TEST(JudgeFileSystem, WarnsWhereLocksStayOnOneMachine) {
  std::vector<MountEntry> table = FixtureTable();
  const Case cases[] = {
      {"/", CheckLevel::kOk, "local file system"},
      {"/srv/nfs-lock", CheckLevel::kOk, "lock manager"},
      {"/srv/nfs-nolock", CheckLevel::kWarning, "nolock or local_lock"},
      {"/srv/nfs-local", CheckLevel::kWarning, "nolock or local_lock"},
      {"/srv/smb", CheckLevel::kOk, "SMB server"},
      {"/srv/smb-nobrl", CheckLevel::kWarning, "nobrl"},
      {"/srv/bind fs", CheckLevel::kWarning, "as bindfs makes"},
      {"/srv/sshfs", CheckLevel::kWarning, "sshfs does not pass POSIX locks"},
      {"/srv/other-fuse", CheckLevel::kWarning, "cannot tell"},
  };
  for (const Case& c : cases) {
    const MountEntry* mount = MountHolding(table, c.mountPoint);
    ASSERT_NE(mount, nullptr) << c.mountPoint;
    std::vector<CheckItem> items = JudgeFileSystem(*mount, {});
    ASSERT_EQ(items.size(), 1u) << c.mountPoint;
    EXPECT_EQ(items[0].level, c.level) << c.mountPoint << ": " << items[0].detail;
    EXPECT_NE(items[0].detail.find(c.says), std::string::npos) << items[0].detail;
  }
}

TEST(JudgeFileSystem, GlusterClientTimeoutsAndTheVolumeItCannotSee) {
  const MountEntry* gluster = nullptr;
  std::vector<MountEntry> table = FixtureTable();
  gluster = MountHolding(table, "/srv/gluster");
  ASSERT_NE(gluster, nullptr);
  auto levels = [&](const std::vector<std::vector<std::string>>& clients) {
    std::vector<CheckItem> items = JudgeFileSystem(*gluster, clients);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(items.back().item, "gluster volume");
    EXPECT_NE(items.back().detail.find("cannot tell"), std::string::npos);
    return items.size() == 3 ? items[1] : CheckItem{};
  };
  CheckItem safe = levels({{"/usr/sbin/glusterfs", "--attribute-timeout=0", "--entry-timeout=0",
                            "--volfile-server=gfs1", "--volfile-id=/bbsvol", "/srv/gluster"}});
  EXPECT_EQ(safe.level, CheckLevel::kOk) << safe.detail;
  CheckItem cached = levels(
      {{"/usr/sbin/glusterfs", "--entry-timeout", "0", "--volfile-server=gfs1", "/srv/gluster"}});
  EXPECT_EQ(cached.level, CheckLevel::kWarning);
  EXPECT_NE(cached.detail.find("attribute timeout default"), std::string::npos) << cached.detail;
  CheckItem unseen = levels({});
  EXPECT_EQ(unseen.level, CheckLevel::kWarning);
  EXPECT_NE(unseen.detail.find("cannot tell"), std::string::npos);
}

TEST(CheckExitStatus, ErrorsOverWarningsOverOk) {
  CheckItem ok{CheckLevel::kOk, "a", ""}, warning{CheckLevel::kWarning, "b", ""},
      error{CheckLevel::kError, "c", ""};
  EXPECT_EQ(CheckExitStatus({ok, ok}), 0);
  EXPECT_EQ(CheckExitStatus({ok, warning}), 1);
  EXPECT_EQ(CheckExitStatus({error, warning, ok}), 2);
  EXPECT_EQ(FormatCheckItem(warning), "warning\tb\t\n");
}

}  // namespace
