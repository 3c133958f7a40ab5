// The mount table as the health check reads it, and its judgement of each kind
// of file system: fixture lines of the kinds this machine cannot mount.
#include "app/health_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Follows a mount from a line of text to a verdict: ParseMountInfoLine fills a MountEntry,
// MountHolding picks the entry for a path, and JudgeFileSystem turns it into CheckItems with a
// level and a detail text. CheckExitStatus then boils such items down to one number. Most tests
// draw their mounts from the same fixture table, read afresh each time, so a changed fixture line
// can affect several of them.
std::vector<MountEntry> FixtureTable() {
  std::ifstream in(std::string(KORVACFG_SOURCE_DIR) + "/tests/unit/fixtures/mountinfo.txt");
  std::vector<MountEntry> table;
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    // A line that does not parse is dropped without a word, and a missing file gives an empty
    // table; the exact count asserted in the first test catches both.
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
  // The mount is matched by whole path components: inner/x lies below the tmpfs, but innerx only
  // shares its letters and falls back to the NFS mount around it.
  EXPECT_EQ(MountHolding(table, "/srv/nfs-lock/inner/x")->fsType, "tmpfs");
  EXPECT_EQ(MountHolding(table, "/srv/nfs-lock/innerx")->fsType, "nfs4");
  EXPECT_EQ(MountHolding(table, "/home/bbs")->mountPoint, "/");
  MountEntry entry;
  // This line ends before the " - " separator, so it has no file system type or source and must be
  // refused.
  EXPECT_FALSE(ParseMountInfoLine("22 1 252:1 / / rw", entry));
  EXPECT_TRUE(HasMountOption("rw,nolock,vers=3", "nolock"));
  // Options are compared whole, so a longer name that merely starts with nolock does not count.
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
  // Rows of one family differ by mount options: nolock, local_lock and nobrl keep locks on the
  // client, where other machines do not see them, and so turn an OK into a warning.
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
    std::vector<CheckItem> items = JudgeFileSystem(*mount);
    // Has to be an ASSERT, as items[0] is read next. One item is the rule for these kinds; the
    // Gluster mount below yields three.
    ASSERT_EQ(items.size(), 1u) << c.mountPoint;
    EXPECT_EQ(items[0].level, c.level) << c.mountPoint << ": " << items[0].detail;
    EXPECT_NE(items[0].detail.find(c.says), std::string::npos) << items[0].detail;
  }
}

// The kinds that the fixture table has no line for, judged by their type alone.
TEST(JudgeFileSystem, JudgesEachKindByItsType) {
  // The type fuse with source remote:bbs is one the check cannot tell, while the fixture's fuse
  // mount of the folder /home/bbs/real is judged to be like bindfs.
  const struct {
    const char* type;
    const char* source;
    CheckLevel level;
    const char* says;
  } cases[] = {
      {"xfs", "/dev/sdb1", CheckLevel::kOk, "a local file system"},
      {"overlay", "overlay", CheckLevel::kOk, "a local file system"},
      {"ceph", "10.0.0.7:/", CheckLevel::kOk, "a cluster file system with shared locks"},
      {"gfs2", "/dev/mapper/bbs", CheckLevel::kOk, "a cluster file system"},
      {"fuse.bindfs", "/home/bbs/real", CheckLevel::kWarning, "as bindfs makes"},
      {"fuseblk", "/dev/sdc1", CheckLevel::kWarning, "cannot tell whether this FUSE"},
      {"fuse", "remote:bbs", CheckLevel::kWarning, "cannot tell whether this FUSE"},
      {"9p", "bbs", CheckLevel::kWarning, "cannot tell whether it carries byte-range locks"},
  };
  for (const auto& c : cases) {
    MountEntry mount;
    mount.mountPoint = "/srv/bbs";
    mount.fsType = c.type;
    mount.source = c.source;
    mount.mountOptions = "rw";
    std::vector<CheckItem> items = JudgeFileSystem(mount);
    ASSERT_EQ(items.size(), 1u) << c.type;
    EXPECT_EQ(items[0].level, c.level) << c.type << ": " << items[0].detail;
    // rfind from position 0 can match only at the very start, so this tests a prefix, such as "xfs
    // on /srv/bbs from /dev/sdb1".
    EXPECT_EQ(items[0].detail.rfind(std::string(c.type) + " on /srv/bbs from " + c.source, 0), 0u)
        << items[0].detail;
    EXPECT_NE(items[0].detail.find(c.says), std::string::npos) << items[0].detail;
  }
}

TEST(JudgeFileSystem, GlusterClientTimeoutsAndTheVolumesCache) {
  std::vector<MountEntry> table = FixtureTable();
  const MountEntry* gluster = MountHolding(table, "/srv/gluster");
  ASSERT_NE(gluster, nullptr);
  auto judge = [&](const GlusterClientView& view) {
    std::vector<CheckItem> items = JudgeFileSystem(*gluster, view);
    EXPECT_EQ(items.size(), 3u);
    // ASSERT cannot be used in a lambda that returns a value. Three blank items let the callers
    // index [1] and [2] without running past the end.
    if (items.size() != 3) return std::vector<CheckItem>(3);
    EXPECT_EQ(items[1].item, "gluster client");
    EXPECT_EQ(items[2].item, "gluster volume");
    return items;
  };
  const std::vector<std::string> tunedClient = {"/usr/sbin/glusterfs",  "--attribute-timeout=0",
                                                "--entry-timeout=0",    "--volfile-server=gfs1",
                                                "--volfile-id=/bbsvol", "/srv/gluster"};
  const std::vector<std::string> tunedGraph = {"bbsvol", "bbsvol-client-0", "bbsvol-dht",
                                               "bbsvol-write-behind", "top"};
  std::vector<std::string> cachingGraph = tunedGraph;
  // md-cache is the layer that stat-prefetch switches on, which is why the warning names that
  // option. The write-behind layer in the tuned graph is no cause for one.
  cachingGraph.push_back("bbsvol-md-cache");

  std::vector<CheckItem> safe = judge({tunedClient, true, tunedGraph});
  EXPECT_EQ(safe[1].level, CheckLevel::kOk) << safe[1].detail;
  EXPECT_EQ(safe[2].level, CheckLevel::kOk) << safe[2].detail;

  // The entry timeout is given here as two arguments instead of with "=", and the attribute
  // timeout is left out, so the detail must report the latter as default.
  std::vector<CheckItem> cached = judge(
      {{"/usr/sbin/glusterfs", "--entry-timeout", "0", "--volfile-server=gfs1", "/srv/gluster"},
       true,
       cachingGraph});
  EXPECT_EQ(cached[1].level, CheckLevel::kWarning);
  EXPECT_NE(cached[1].detail.find("attribute timeout default"), std::string::npos)
      << cached[1].detail;
  EXPECT_EQ(cached[2].level, CheckLevel::kWarning);
  EXPECT_NE(cached[2].detail.find("stat-prefetch off"), std::string::npos) << cached[2].detail;

  // With nothing known of the client or the volume, both items warn: not knowing must not pass as
  // OK.
  std::vector<CheckItem> unseen = judge({});
  EXPECT_EQ(unseen[1].level, CheckLevel::kWarning);
  EXPECT_NE(unseen[1].detail.find("cannot tell"), std::string::npos);
  EXPECT_EQ(unseen[2].level, CheckLevel::kWarning);
  EXPECT_NE(unseen[2].detail.find("cannot tell"), std::string::npos);
}

TEST(CheckExitStatus, ErrorsOverWarningsOverOk) {
  CheckItem ok{CheckLevel::kOk, "a", ""}, warning{CheckLevel::kWarning, "b", ""},
      error{CheckLevel::kError, "c", ""};
  EXPECT_EQ(CheckExitStatus({ok, ok}), 0);
  EXPECT_EQ(CheckExitStatus({ok, warning}), 1);
  // The error comes first here, so a status taken from the last item would give 0 instead of 2.
  EXPECT_EQ(CheckExitStatus({error, warning, ok}), 2);
  // An empty detail still keeps its tab, so a line has three fields whatever the item.
  EXPECT_EQ(FormatCheckItem(warning), "warning\tb\t\n");
}

}  // namespace
