// The processes that hold the game's files, read from a /proc of the test's
// making: which ones are seen, which emulator each is, and which share nothing.
#include "platform/game_processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/fake_proc.h"
#include "tests/unit/temp_drive.h"

namespace {

// Runs ScanGameProcesses over invented processes and checks the answers drawn from its result by
// EmulatorName, SharesNothing and HolderUids; ShareSettingOf is tried on bare text. The fixture
// writes emulator binaries and conf files to a temporary drive and points the scan at proc_
// through an environment variable. A test adds its processes first, scans, then looks each holder
// up by pid. The variables last as long as the test program, so they are unset again.
class GameProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(drive_.C("GAME/PLANETS.DAT"), "");
    // The literal is split because \x7f would otherwise swallow the E as another hex digit. Length
    // 27 is 1 + 25 characters plus the closing NUL, so the file ends in a zero byte.
    WriteHostFile(drive_.C("bin/dosbox"), std::string("\x7f"
                                                      "ELF ... DOSBox 0.74-3 ...",
                                                      27));
    WriteHostFile(drive_.C("bin/staging"),
                  "\x7f"
                  "ELF ... dosbox-staging.conf ...");
    // Only the last line counts: the first share stands in another section and the second is
    // commented out. Taking either of them would read as on.
    WriteHostFile(drive_.C("conf/off.conf"),
                  "[sdl]\nshare=true\n[dos]\n# share=true\nshare = false\n");
    WriteHostFile(drive_.C("conf/on.conf"), "[dos]\nshare=true\n");
    setenv("KORVACFG_TEST_PROC", proc_.root().c_str(), 1);
  }
  void TearDown() override { unsetenv("KORVACFG_TEST_PROC"); }

  // The name is appended as it stands: "/MAIL" lies inside the folder, while "2/PLANETS.DAT" gives
  // the neighbour GAME2.
  std::string Game(const std::string& name = "") const { return drive_.C("GAME") + name; }

  // The one holder with `pid`, or a failure.
  const GameProcess* Holder(const GameProcessScan& scan, int pid) {
    // The pointer returned points into scan.holders, so the scan must outlive it. ADD_FAILURE does
    // not stop the test; callers have to check for null.
    for (const GameProcess& process : scan.holders) {
      if (process.pid == pid) return &process;
    }
    ADD_FAILURE() << "pid " << pid << " not among the holders";
    return nullptr;
  }

  TempDrive drive_;
  // Must stay below drive_: members are built in the order declared, and this one takes its folder
  // from drive_.
  FakeProc proc_{drive_.D("proc")};
};

TEST_F(GameProcesses, EmulatorsAreNamedAndThoseThatShareNothingAreTold) {
  std::string planets = Game("/PLANETS.DAT");
  // Pids 101 and 102 have the same argv, so only the executable tells them apart. Pid 103 names
  // its conf file relative to its cwd, and 105 turns sharing off with -set and no conf file. Pid
  // 106 is no emulator: it gets an empty name and is not said to share nothing.
  struct Case {
    FakeProcess process;
    std::string name;
    bool sharesNothing;
  } cases[] = {
      {{.pid = 100,
        .exe = "/opt/e/libexec/dosemu2.bin",
        .argv = {"dosemu2.bin", "-n"},
        .openFiles = {planets}},
       "dosemu2",
       false},
      {{.pid = 101, .exe = drive_.C("bin/dosbox"), .argv = {"dosbox"}, .openFiles = {planets}},
       "DOSBox 0.74",
       true},
      {{.pid = 102, .exe = drive_.C("bin/staging"), .argv = {"dosbox"}, .openFiles = {planets}},
       "DOSBox Staging",
       true},
      {{.pid = 103,
        .exe = "/opt/x/dosbox-x",
        .argv = {"dosbox-x", "-conf", "off.conf"},
        .openFiles = {planets},
        .cwd = drive_.C("conf")},
       "DOSBox-X",
       true},
      {{.pid = 104,
        .exe = "/opt/x/dosbox-x",
        .argv = {"dosbox-x", "-conf", drive_.C("conf/off.conf"), "-conf", drive_.C("conf/on.conf")},
        .openFiles = {planets}},
       "DOSBox-X",
       false},  // the later conf file turns it on again
      {{.pid = 105,
        .exe = "/opt/x/dosbox-x",
        .argv = {"dosbox-x", "-set", "dos share=false"},
        .openFiles = {planets}},
       "DOSBox-X",
       true},
      {{.pid = 106, .exe = "/usr/bin/less", .argv = {"less"}, .openFiles = {planets}}, "", false},
  };
  for (const Case& c : cases) proc_.Add(c.process);
  GameProcessScan scan = ScanGameProcesses(Game());
  ASSERT_TRUE(scan.procSeen);
  ASSERT_EQ(scan.holders.size(), std::size(cases));
  for (const Case& c : cases) {
    const GameProcess* process = Holder(scan, c.process.pid);
    if (process == nullptr) continue;
    EXPECT_EQ(EmulatorName(*process), c.name) << "pid " << c.process.pid;
    EXPECT_EQ(SharesNothing(*process), c.sharesNothing) << "pid " << c.process.pid;
  }
}

TEST_F(GameProcesses, OnlyWhatLiesInTheGameFolderCountsAndWhatCannotBeSeenIsSaid) {
  // Linux adds " (deleted)" to the link of an open file that has been unlinked; the path expected
  // below has lost it.
  proc_.Add({.pid = 200,
             .uid = 1001,
             .exe = "/bin/a",
             .openFiles = {Game("/MAIL/IGM1.DAT (deleted)"), Game("/PLANETS.DAT"), Game()}});
  // GAME2 begins with the same letters as GAME, so a bare prefix comparison would wrongly count
  // this process.
  proc_.Add({.pid = 201, .exe = "/bin/b", .openFiles = {Game("2/PLANETS.DAT"), "/etc/passwd"}});
  proc_.Add({.pid = 202, .uid = 1002, .exe = "/bin/c", .cwd = Game("/MAIL")});
  proc_.Add({.pid = 203, .uid = 1003, .exe = "/bin/d", .fdsHidden = true});
  proc_.Add({.pid = 204,
             .uid = 1001,
             .exe = "/bin/e",
             .openFiles = {Game("/PLANETS.DAT")},
             .mountNamespace = "mnt:[4026532999]"});
  GameProcessScan scan = ScanGameProcesses(Game());
  ASSERT_EQ(scan.holders.size(), 3u);  // not 201 (another folder) nor 203 (unseen)
  const GameProcess* reader = Holder(scan, 200);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->heldPaths,
            (std::vector<std::string>{"MAIL/IGM1.DAT", "PLANETS.DAT", "the game folder"}));
  EXPECT_FALSE(reader->otherMountNamespace);
  EXPECT_TRUE(reader->namespaceKnown);
  const GameProcess* worker = Holder(scan, 202);
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(worker->worksInGame);
  EXPECT_TRUE(worker->heldPaths.empty());
  const GameProcess* elsewhere = Holder(scan, 204);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_TRUE(elsewhere->otherMountNamespace);
  EXPECT_EQ(scan.unseenUids, std::vector<unsigned>{1003});
  // Uid 1001 holds files through both 200 and 204 but is listed once; 1003 appears only among the
  // unseen.
  EXPECT_EQ(HolderUids(scan), (std::vector<unsigned>{1001, 1002}));
}

TEST(ShareSettingOf, TheLastShareOfTheDosSectionCounts) {
  // Section and key must match whole: [dosbox] is not [dos], and sharefiles is not share. Case,
  // indentation, spaces around the sign and CRLF endings make no difference, and 0 counts as off.
  struct Case {
    const char* text;
    ShareSetting expected;
  } cases[] = {
      {"", ShareSetting::kNotSet},
      {"[dos]\nshare=false\n", ShareSetting::kOff},
      {"[DOS]\r\n  Share = Off\r\n", ShareSetting::kOff},
      {"[dos]\nshare=0\nshare=true\n", ShareSetting::kOn},
      {"[dos]\n#share=false\n", ShareSetting::kNotSet},
      {"[dosbox]\nshare=false\n[dos]\nver=5.0\n", ShareSetting::kNotSet},
      {"[dos]\nsharefiles=false\n", ShareSetting::kNotSet},
  };
  for (const Case& c : cases) EXPECT_EQ(ShareSettingOf(c.text), c.expected) << c.text;
}

}  // namespace

namespace {

TEST_F(GameProcesses, TheProcMountsHidepidIsRead) {
  std::string table = drive_.D("mountinfo");
  for (const char* options : {"rw,hidepid=invisible", "rw"}) {
    // hidepid stands after the " - ", among the file system's own options, and the mount point is
    // the fake proc's root so that the entry fits the scan.
    WriteHostFile(table, "22 1 0:5 / " + proc_.root() + " rw,nosuid - proc proc " + options + "\n");
    setenv("KORVACFG_TEST_MOUNTINFO", table.c_str(), 1);
    EXPECT_EQ(ScanGameProcesses(Game()).hidepid, std::string(options) == "rw" ? "" : "invisible");
  }
  // TearDown does not unset this one. The EXPECT above never leaves the test early, so this line
  // is reached even after a mismatch.
  unsetenv("KORVACFG_TEST_MOUNTINFO");
}

}  // namespace
