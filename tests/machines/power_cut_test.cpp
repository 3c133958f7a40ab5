// Power cuts on a real ext4 file system: KORVACFG killed at every host file
// operation of an install and a removal on a loop device's ext4 (data=ordered,
// the Debian default), and what the block device holds at that moment taken
// as the state a power cut leaves. Each state is replayed by e2fsck on a copy
// and read back with debugfs.
//
// What the device holds, not what the page cache holds: the loop device
// writes its blocks into the backing image, so a copy of the image taken
// after the kill, without any sync of the mounted file system, has exactly
// the blocks the file system sent to its disk. The mount's commit interval
// is long (commit=600), so that nothing but the program's own syncs commits
// the journal during a run; each run is a fraction of a second, far below the
// age at which the kernel writes dirty pages back on its own (30 s), and the
// game is synced back to its first state before every run.
//
// Expected: no state with a list missing, empty, cut, doubled or otherwise
// neither old nor new, and none where the settings are durable while the
// list is not. The one moment between an append's write and its sync may
// show the list's new length with NUL bytes in place of the entry: counted on
// its own, only allowed there, and reported by `korvacfg status` as a torn end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/reliability_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/e2e/support/terminal_harness.h"

namespace {

using e2e::FileSet;
using e2e::ReliabilityGame;
using e2e::RunProgram;
using e2e::ScriptedRun;

constexpr const char* kFolderPrefix = "kvg-power-";

// The loop device's ext4, made once for all the tests of this program.
struct LoopDisk {
  bool up = false;
  bool missing = false;  // the host cannot make one: the tests do not run
  std::string reason;
  std::string folder, image, device, mount, state;

  // A shell line's exit code, its output in `output`.
  static int Shell(const std::string& line, std::string* output = nullptr) {
    return RunProgram({"/bin/sh", "-c", line + " 2>&1"}, output);
  }

  void Up() {
    if (geteuid() != 0) {
      missing = true;
      reason = "needs root for loop devices and mounts";
      return;
    }
    std::string output;
    if (Shell("command -v losetup mkfs.ext4 e2fsck debugfs mount umount strip", &output) != 0) {
      missing = true;
      reason = "a program is missing (util-linux, e2fsprogs, binutils): " + output;
      return;
    }
    Sweep();
    std::string pattern = "/tmp/" + std::string(kFolderPrefix) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      reason = "cannot make a folder in /tmp";
      return;
    }
    folder = pattern;
    image = folder + "/disk.img";
    state = folder + "/state.img";
    mount = folder + "/mnt";
    std::filesystem::create_directories(mount);
    // Every inode table and the journal written out at once, so that no
    // background initialisation writes to the device while the tests look.
    if (Shell("truncate -s 16M " + image + " && mkfs.ext4 -q -F -b 4096 -E " +
                  "lazy_itable_init=0,lazy_journal_init=0 " + image,
              &output) != 0) {
      reason = "mkfs.ext4 failed: " + output;
      return;
    }
    if (Shell("losetup --find --show " + image, &output) != 0) {
      missing = true;  // a container without loop devices
      reason = "no loop device: " + output;
      return;
    }
    device = output.substr(0, output.find('\n'));
    if (Shell("mount -t ext4 -o data=ordered,commit=600,noinit_itable " + device + " " + mount,
              &output) != 0) {
      reason = "cannot mount the loop device's ext4: " + output;
      return;
    }
    up = true;
  }

  void Down() {
    if (up) Shell("umount " + mount);
    if (!device.empty()) Shell("losetup -d " + device);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    up = false;
  }

  // What a run killed before its end left: its mounts and loop devices.
  static void Sweep() {
    std::ifstream mounts("/proc/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
      if (point.rfind(std::string("/tmp/") + kFolderPrefix, 0) != 0) continue;
      std::string folder = point.substr(0, point.rfind('/'));
      Shell("umount " + point + "; losetup -d " + device + "; rm -rf " + folder);
    }
  }

  // Makes what the mounted file system holds durable on the device.
  void Sync() const {
    int fd = open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      syncfs(fd);
      close(fd);
    }
  }
};

LoopDisk& TheDisk() {
  static LoopDisk disk;
  return disk;
}

class LoopDiskEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TheDisk().Up(); }
  void TearDown() override { TheDisk().Down(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoopDiskEnvironment);

struct PowerCase {
  const char* name;
  bool install;
  int planet;
  std::vector<std::string> gameOptions;  // {ENTRY} becomes the module's entry
};

// The settings name another game folder, so that every install saves them anew.
const PowerCase kCases[] = {
    {"InstallMakesMailAndList", true, 5, {"--no-mail", "--no-settings"}},
    {"InstallOntoNewList", true, 3, {"--settings-line", "X", "--settings-line", "3"}},
    {"InstallAppends",
     true,
     3,
     {"--settings-line", "X", "--settings-line", "3", "--line", "3=Other module", "--line",
      "3=Second"}},
    {"InstallAppendsOverACtrlZ",
     true,
     3,
     {"--settings-line", "X", "--settings-line", "3", "--line", "3=Other module", "--raw",
      "3=Second\r\n\x1a"}},
    {"RemovalKeepsOthers",
     false,
     2,
     {"--settings-line", "{GAME}", "--settings-line", "2", "--line", "2=First", "--raw",
      "2={ENTRY}\r\n", "--line", "2=Last"}},
    {"RemovalOfTheLastLine",
     false,
     4,
     {"--settings-line", "{GAME}", "--settings-line", "4", "--raw", "4={ENTRY}\r\n"}},
};

void PrintTo(const PowerCase& power, std::ostream* out) {
  *out << power.name;
}

// How the states of one dialogue came out.
struct Tally {
  int states = 0;
  int broken = 0;  // a list or the settings neither old nor new
  int torn = 0;    // the old list, then NUL bytes up to the new length
  int tornElsewhere = 0;
  std::string firstBroken;
};

class PowerCut : public ::testing::TestWithParam<PowerCase> {
 protected:
  void SetUp() override {
    const LoopDisk& disk = TheDisk();
    if (disk.missing) GTEST_SKIP() << "cannot make a loop device's ext4 here: " << disk.reason;
    ASSERT_TRUE(disk.up) << disk.reason;
    // The game's scratch folder on the loop device's file system.
    const char* oldTmp = std::getenv("TMPDIR");
    std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", disk.mount.c_str(), 1);
    game_ = std::make_unique<ReliabilityGame>();
    if (oldTmp != nullptr) {
      setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // A small copy of the program: the door folder is on the small disk too.
    std::string program = disk.folder + "/korvacfg";
    ASSERT_EQ(LoopDisk::Shell("strip -o " + program + " " + e2e::KorvacfgPath()), 0);
    std::vector<std::string> options;
    for (std::string option : GetParam().gameOptions) {
      if (auto at = option.find("{ENTRY}"); at != std::string::npos) {
        option.replace(at, 7, game_->Entry());
      }
      if (option == "{GAME}") option = game_->GameDir() + "/";
      options.push_back(option);
    }
    options.insert(options.end(), {"--korvacfg", program});
    ASSERT_TRUE(game_->Make(options));
    keys_ = GetParam().install ? game_->InstallKeys() : game_->RemovalKeys();
    list_ = game_->List(GetParam().planet);
    everything_ = game_->Files();
    before_ = Wanted(everything_);

    statusBefore_ = Status(game_->GameDir());
    std::string trace = disk.folder + "/trace";
    ScriptedRun clean = game_->Run(keys_, {{"KORVACFG_TEST_TRACE_OPS", trace}});
    ASSERT_EQ(clean.code, 0) << e2e::DescribeRun(clean);
    after_ = Wanted(game_->Files());
    ASSERT_NE(before_, after_);
    ReadTrace(trace);
    ASSERT_GT(operations_, 20);
  }

  void TearDown() override { game_.reset(); }

  // The game's files and the settings, the program's scratch files left out.
  static FileSet Wanted(const FileSet& files) {
    FileSet wanted;
    for (const auto& [path, bytes] : files) {
      if (path.back() == '/' || e2e::IsScratchName(path)) continue;
      if (path.rfind("GAME/", 0) == 0 || path == "RESORT/KORVACFG.DAT") wanted[path] = bytes;
    }
    return wanted;
  }

  // The operations of the clean run in order, and the moment between the
  // append's write and its sync: kill points (firstWrite, sync].
  void ReadTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> kinds;
    for (std::string kind; std::getline(in, kind);) kinds.push_back(kind);
    operations_ = static_cast<long>(kinds.size());
    FindChangingPoints(kinds);
    for (long i = 0; i < operations_; ++i) {
      if (kinds[static_cast<std::size_t>(i)] != "datasync") continue;
      long first = i;
      while (first > 0 && kinds[static_cast<std::size_t>(first - 1)] == "write") --first;
      appendWindow_ = {first + 1, i + 1};  // 1-based: kill after the first write .. before the sync
    }
  }

  // Which kill points can leave a device state of their own: those right
  // after an operation that changes the file system. Reads, looks, locks and
  // walks change nothing; a close changes something only while the run has
  // written data that no sync has made durable yet (ext4 may start writing a
  // file out at its close).
  void FindChangingPoints(const std::vector<std::string>& kinds) {
    bool unsynced = false;
    changes_.assign(kinds.size(), true);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const std::string& kind = kinds[i];
      for (const char* reading :
           {"open", "read", "seek", "stat", "lock", "chdir", "cwd", "list", "readlink", "walk"}) {
        if (kind == reading) changes_[i] = false;
      }
      if (kind == "close") changes_[i] = unsynced;
      if (kind == "write" || kind == "truncate") unsynced = true;
      if (kind == "sync" || kind == "datasync") unsynced = false;
    }
  }

  // The files as the device holds them now: a copy of the image, its journal
  // replayed, read back by debugfs.
  std::optional<FileSet> DeviceState(std::string& trouble) {
    const LoopDisk& disk = TheDisk();
    std::error_code error;
    std::filesystem::copy_file(disk.image, disk.state,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      trouble = "cannot copy the image";
      return std::nullopt;
    }
    std::string output;
    int fsck = LoopDisk::Shell("e2fsck -fy " + disk.state, &output);
    if (fsck < 0 || fsck >= 4) {
      trouble = "e2fsck left errors: " + output;
      return std::nullopt;
    }
    std::string out = disk.folder + "/out";
    std::filesystem::remove_all(out, error);
    std::filesystem::create_directories(out);
    std::string root = game_->Root().substr(disk.mount.size());
    std::string commands = disk.folder + "/debugfs.cmd";
    e2e::WriteFileBytes(commands, "rdump " + root + "/GAME " + out + "\ndump " + root +
                                      "/RESORT/KORVACFG.DAT " + out + "/KORVACFG.DAT\n");
    LoopDisk::Shell("debugfs -f " + commands + " " + disk.state, &output);
    FileSet files;
    for (const auto& [path, bytes] : e2e::ReadTree(out)) {
      files[path == "KORVACFG.DAT" ? "RESORT/KORVACFG.DAT" : path] = bytes;
    }
    return Wanted(files);
  }

  static std::optional<std::string> Value(const FileSet& set, const std::string& path) {
    auto it = set.find(path);
    if (it == set.end()) return std::nullopt;
    return it->second;
  }

  // The old list, then only NUL bytes, no longer than the new one.
  bool NulTail(const std::string& seen) const {
    std::optional<std::string> old = Value(before_, list_), now = Value(after_, list_);
    std::string start = old.value_or("");
    if (!now || seen.size() <= start.size() || seen.size() > now->size()) return false;
    return seen.starts_with(start) &&
           seen.find_first_not_of('\0', start.size()) == std::string::npos;
  }

  // What is wrong with this state, or empty.
  std::string Judge(const FileSet& now, bool& torn) const {
    torn = false;
    std::set<std::string> paths;
    for (const FileSet* set : {&before_, &after_, &now}) {
      for (const auto& [path, bytes] : *set) paths.insert(path);
    }
    for (const std::string& path : paths) {
      std::optional<std::string> seen = Value(now, path);
      if (seen == Value(before_, path) || seen == Value(after_, path)) continue;
      if (path == list_ && seen && NulTail(*seen)) {
        torn = true;
        continue;
      }
      std::string what = !seen                 ? "missing"
                         : seen->empty()       ? "empty"
                         : DoubledEntry(*seen) ? "doubled"
                                               : "neither old nor new";
      return path + " " + what + (seen ? ": \"" + *seen + "\"" : "");
    }
    std::string settings = "RESORT/KORVACFG.DAT";
    if (Value(before_, settings) != Value(after_, settings) &&
        Value(now, settings) == Value(after_, settings) &&
        Value(now, list_) != Value(after_, list_)) {
      return "the settings are the new ones while the list is not";
    }
    return "";
  }

  bool DoubledEntry(const std::string& seen) const {
    std::string entry = game_->Entry();
    std::size_t first = seen.find(entry);
    return first != std::string::npos && seen.find(entry, first + 1) != std::string::npos;
  }

  void CutAt(const std::string& variable, long point, Tally& tally) {
    game_->Restore(everything_);
    TheDisk().Sync();
    std::string name = variable + "=" + std::to_string(point);
    ScriptedRun killed = game_->Run(keys_, {{variable, std::to_string(point)}});
    ASSERT_EQ(killed.signal, SIGKILL) << name << "\n" << e2e::DescribeRun(killed);
    std::string trouble;
    std::optional<FileSet> state = DeviceState(trouble);
    ASSERT_TRUE(state) << name << ": " << trouble;
    ++tally.states;
    bool torn = false;
    std::string wrong = Judge(*state, torn);
    if (!wrong.empty()) {
      if (tally.broken++ == 0) tally.firstBroken = name + ": " + wrong;
    }
    bool inWindow = variable == "KORVACFG_TEST_KILL_AT" && point >= appendWindow_.first &&
                    point <= appendWindow_.second;
    if (torn) {
      ++(inWindow ? tally.torn : tally.tornElsewhere);
      ExpectStatusReportsTornEnd(name);
    }
  }

  // `korvacfg status` of a game folder.
  std::string Status(const std::string& gameDir) const {
    e2e::CommandOptions options;
    options.program = game_->DoorDir() + "/korvacfg";
    options.arguments = {"status", "--game", gameDir};
    options.workingDirectory = game_->DoorDir();
    return e2e::RunCommand(options).out;
  }

  // The program's own status of such a state counts the old modules and says
  // that the list has a torn end (which an install then cuts off). NUL bytes
  // behind a ^Z are past the list's text: nothing to report there.
  void ExpectStatusReportsTornEnd(const std::string& name) {
    std::string expected = statusBefore_;
    std::string planet = std::to_string(GetParam().planet) + "\t";
    std::size_t line = expected.rfind("\n" + planet, expected.size()) + 1;
    if (expected.compare(0, planet.size(), planet) == 0) line = 0;
    if (Value(before_, list_).value_or("").find('\x1a') == std::string::npos) {
      expected.insert(expected.find('\n', line), "\ttorn end");
    }
    EXPECT_EQ(Status(TheDisk().folder + "/out/GAME"), expected) << name;
  }

  std::unique_ptr<ReliabilityGame> game_;
  std::string keys_, list_;
  std::string statusBefore_;  // `korvacfg status` of the game before the dialogue
  FileSet everything_;        // the whole tree before: what each run starts from
  FileSet before_, after_;    // the files that count, before and after the dialogue
  long operations_ = 0;
  std::vector<bool> changes_;  // whether each operation of the clean run changes the file system
  std::pair<long, long> appendWindow_{0, -1};
};

TEST_P(PowerCut, EveryStateHoldsTheOldOrTheNewFiles) {
  Tally tally;
  for (long point = 1; point <= operations_; ++point) {
    // A kill right after an operation that changes nothing on the file system
    // leaves the device as the kill before it did.
    if (point > 1 && !changes_[static_cast<std::size_t>(point - 2)]) continue;
    CutAt("KORVACFG_TEST_KILL_AT", point, tally);
    if (HasFatalFailure()) return;
  }
  // Just after the clean end, too: every change is on the device by then.
  CutAt("KORVACFG_TEST_KILL_AFTER", operations_, tally);
  std::printf("%s: %d states, %d broken, %d with a NUL tail between write and sync, %d elsewhere\n",
              GetParam().name, tally.states, tally.broken, tally.torn, tally.tornElsewhere);
  RecordProperty("states", tally.states);
  RecordProperty("nul_tail_between_write_and_sync", tally.torn);
  EXPECT_EQ(tally.broken, 0) << tally.firstBroken;
  EXPECT_EQ(tally.tornElsewhere, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, PowerCut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PowerCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
