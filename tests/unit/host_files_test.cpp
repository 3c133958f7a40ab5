// The DOS layer on a host that others share: planted links, FIFOs, devices and
// folders are refused where the program writes, deletes, renames or reads a
// text file, without waiting and without touching what they point at; new
// files are made exclusively and given to their folder's owner; a replacement
// keeps the owner and mode of the file it replaces; host errors become DOS
// codes by one table.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/shared_driver.h"
#include "platform/dos_handles.h"
#include "platform/host_files.h"
#include "platform/io_result.h"
#include "platform/update_lock.h"
#include "tests/unit/failing_host_calls.h"
#include "tests/unit/temp_drive.h"

namespace {

// What a test plants in the place of the file the program uses.
enum class Plant { kLinkToFile, kDanglingLink, kFifo, kDevice, kFolder };

// Each kind's name in the tests' output, and the words its refusal line must hold.
struct PlantText {
  Plant plant;
  const char* name;
  const char* reason;
};

constexpr PlantText kPlantTexts[] = {
    {Plant::kLinkToFile, "a link to a file", "symbolic link"},
    {Plant::kDanglingLink, "a link to nothing", "symbolic link"},
    {Plant::kFifo, "a FIFO", "FIFO"},
    {Plant::kDevice, "a device", "device"},
    {Plant::kFolder, "a folder", "folder"},
};

const PlantText& TextOf(Plant plant) {
  for (const PlantText& text : kPlantTexts) {
    if (text.plant == plant) return text;
  }
  return kPlantTexts[0];
}

const char* Name(Plant plant) {
  return TextOf(plant).name;
}
const char* Reason(Plant plant) {
  return TextOf(plant).reason;
}

class HostSafety : public ::testing::TestWithParam<Plant> {
 protected:
  void SetUp() override {
    target_ = drive_.root() + "/outside.txt";
    WriteHostFile(target_, "not the program's\n");
    ForgetFileRefusal();
  }

  // Puts the planted thing at C:\<name>.
  void PlantAt(const std::string& name) {
    std::string path = drive_.C(name);
    switch (GetParam()) {
      case Plant::kLinkToFile:
        ASSERT_EQ(symlink(target_.c_str(), path.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((drive_.root() + "/nothing.txt").c_str(), path.c_str()), 0);
        break;
      case Plant::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
      case Plant::kDevice:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);  // a device, reached by a link
        break;
      case Plant::kFolder:
        ASSERT_TRUE(std::filesystem::create_directory(path));
        break;
    }
  }

  void ExpectRefused(int code, const std::string& name) {
    EXPECT_EQ(code, 5) << Name(GetParam()) << " at " << name;
    std::string refusal = TakeFileRefusal();
    EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
    // The device planted here is reached through a link: either reason is true.
    bool named =
        refusal.find(Reason(GetParam())) != std::string::npos ||
        (GetParam() == Plant::kDevice && refusal.find("symbolic link") != std::string::npos);
    EXPECT_TRUE(named) << refusal;
    EXPECT_EQ(ReadHostFile(target_), "not the program's\n") << "the target is untouched";
    EXPECT_FALSE(HostFileExists(drive_.root() + "/nothing.txt")) << "nothing made through a link";
  }

  TempDrive drive_;
  std::string target_;
};

TEST_P(HostSafety, CreateIsRefused) {
  PlantAt("IGM1.BAK");
  int handle = -1;
  ExpectRefused(DosCreate("C:\\IGM1.BAK", handle), "IGM1.BAK");
  EXPECT_EQ(handle, -1);
}

TEST_P(HostSafety, AppendIsRefused) {
  PlantAt("IGM1.DAT");
  AppendLine("entry", "C:\\IGM1.DAT");
  ExpectRefused(LastIoResult(), "IGM1.DAT");
}

TEST_P(HostSafety, TextReadIsRefused) {
  PlantAt("IGM1.DAT");
  TextFile file;
  AssignText(file, "C:\\IGM1.DAT");
  OpenTextRead(file);
  ExpectRefused(LastIoResult(), "IGM1.DAT");
}

TEST_P(HostSafety, DeleteIsRefused) {
  PlantAt("IGM1.DAT");
  ExpectRefused(DosDelete("C:\\IGM1.DAT"), "IGM1.DAT");
  struct stat info;
  EXPECT_EQ(lstat(drive_.C("IGM1.DAT").c_str(), &info), 0) << "left where it was";
}

TEST_P(HostSafety, ReplacingItIsRefused) {
  PlantAt("IGM1.DAT");
  WriteHostFile(drive_.C("IGM1.BAK"), "new list\r\n");
  ExpectRefused(DosReplace("C:\\IGM1.BAK", "C:\\IGM1.DAT"), "IGM1.DAT");
  EXPECT_EQ(ReadHostFile(drive_.C("IGM1.BAK")), "new list\r\n");
}

TEST_P(HostSafety, DirectoryProbePassesItOver) {
  PlantAt("TEST.TST");
  EXPECT_TRUE(DirExists("C:"));
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(target_), "not the program's\n");
  EXPECT_FALSE(HostFileExists(drive_.root() + "/nothing.txt"));
  EXPECT_FALSE(HostFileExists(drive_.C("TEST1.TST"))) << "the probe cleans up after itself";
}

INSTANTIATE_TEST_SUITE_P(Planted, HostSafety,
                         ::testing::Values(Plant::kLinkToFile, Plant::kDanglingLink, Plant::kFifo,
                                           Plant::kDevice, Plant::kFolder),
                         [](const auto& info) {
                           std::string name = Name(info.param);
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

// The planet file may be a link the sysop made: it is only read.
TEST(HostSafetyReads, ThePlanetFileMayBeALink) {
  TempDrive drive;
  WriteHostFile(drive.root() + "/planets", std::string(2269, 'p'));
  ASSERT_EQ(symlink((drive.root() + "/planets").c_str(), drive.C("PLANETS.DAT").c_str()), 0);
  SetShareMode(ShareReadDenyWrite);  // as the planet file is read
  RecordFile file;
  AssignRecords(file, "C:\\PLANETS.DAT");
  OpenRecords(file, 2269);
  SetShareMode(ShareReadWrite);
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(RecordCount(file), 1);
  CloseRecords(file);
  EXPECT_EQ(LastIoResult(), 0);
}

// A folder on the way that is a link (a MAIL folder the sysop linked elsewhere)
// works as any folder.
TEST(HostSafetyReads, FoldersOnTheWayMayBeLinks) {
  TempDrive drive;
  std::filesystem::create_directory(drive.root() + "/mail");
  ASSERT_EQ(symlink((drive.root() + "/mail").c_str(), drive.C("MAIL").c_str()), 0);
  AppendLine("entry", "C:\\MAIL\\IGM1.DAT");
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(drive.root() + "/mail/IGM1.DAT"), "entry\r\n");
}

// A FIFO is refused at once, whoever holds its other end: the open never waits.
TEST(HostSafetyReads, AFifoPlanetFileIsNotWaitedOn) {
  TempDrive drive;
  ASSERT_EQ(mkfifo(drive.C("PLANETS.DAT").c_str(), 0666), 0);
  EXPECT_FALSE(FileExists("C:\\PLANETS.DAT"));
  EXPECT_NE(TakeFileRefusal().find("FIFO"), std::string::npos);
}

// A scratch file with other names (hard links) would be emptied under them too.
TEST(HostSafetyReads, AScratchFileWithOtherNamesIsNotEmptied) {
  TempDrive drive;
  WriteHostFile(drive.C("keep.txt"), "kept\n");
  ASSERT_EQ(link(drive.C("keep.txt").c_str(), drive.C("IGM1.BAK").c_str()), 0);
  int handle = -1;
  EXPECT_EQ(DosCreate("C:\\IGM1.BAK", handle), 5);
  EXPECT_NE(TakeFileRefusal().find("hard links"), std::string::npos);
  EXPECT_EQ(ReadHostFile(drive.C("keep.txt")), "kept\n");
}

// ---- Owners and modes ------------------------------------------------------

class Ownership : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another account needs root";
    folder_ = drive_.C("game");
    std::filesystem::create_directory(folder_);
    ASSERT_EQ(chown(folder_.c_str(), kOwner, kGroup), 0);
    oldMask_ = umask(077);  // the strictest a sysop's shell may have
  }
  void TearDown() override {
    if (geteuid() == 0) umask(oldMask_);
  }

  static struct stat StatOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
  }

  static constexpr uid_t kOwner = 4242;
  static constexpr gid_t kGroup = 4343;
  TempDrive drive_;
  std::string folder_;
  mode_t oldMask_ = 022;
};

TEST_F(Ownership, NewFilesAndFoldersBelongToTheFolderOwner) {
  int handle = -1;
  ASSERT_EQ(DosCreate("C:\\GAME\\IGM1.BAK", handle), 0);
  DosClose(handle);
  ASSERT_EQ(DosMakeDir("C:\\GAME\\MAIL"), 0);
  AppendLine("entry", "C:\\GAME\\ERROR.LOG");
  ASSERT_EQ(LastIoResult(), 0);
  for (const char* name : {"IGM1.BAK", "MAIL", "ERROR.LOG"}) {
    struct stat info = StatOf(folder_ + "/" + name);
    EXPECT_EQ(info.st_uid, kOwner) << name;
    EXPECT_EQ(info.st_gid, kGroup) << name;
    // Owner and group read and write whatever the umask; others as it allows (none).
    mode_t expected = S_ISDIR(info.st_mode) ? 0770 : 0660;
    EXPECT_EQ(info.st_mode & 07777, expected) << name;
  }
}

// The new list is made by the folder's owner, and takes the old one's mode
// without its set-id and sticky bits. A list of a third account cannot be
// given back to it by the folder's owner: refused, naming both.
TEST_F(Ownership, AReplacementKeepsTheOwnerAndModeOfTheOld) {
  const std::string list = folder_ + "/IGM1.DAT";
  struct Case {
    uid_t owner;
    mode_t mode;
    int code;
    mode_t after;
  } const cases[] = {
      {kOwner, 0640, 0, 0640},
      {kOwner, 06751, 0, 0751},
      {kOwner + 1, 0640, 5, 0640},
  };
  for (const Case& c : cases) {
    WriteHostFile(list, "old\r\n");
    ASSERT_EQ(chown(list.c_str(), c.owner, kGroup), 0);
    ASSERT_EQ(chmod(list.c_str(), c.mode), 0);
    int handle = -1;
    ASSERT_EQ(DosCreate("C:\\GAME\\IGM1.BAK", handle), 0);
    ASSERT_EQ(DosWrite(handle, "new\r\n", 5), 0);
    DosClose(handle);
    ForgetFileRefusal();
    EXPECT_EQ(DosReplace("C:\\GAME\\IGM1.BAK", "C:\\GAME\\IGM1.DAT"), c.code) << c.owner;
    struct stat info = StatOf(list);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.mode;
    EXPECT_EQ(ReadHostFile(list), c.code == 0 ? "new\r\n" : "old\r\n");
    std::string refusal = TakeFileRefusal();
    if (c.code != 0) {
      EXPECT_NE(refusal.find("account 4242"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("account 4243"), std::string::npos) << refusal;
    }
    std::filesystem::remove(folder_ + "/IGM1.BAK");
  }
}

// ---- KORVACFG's own lock -----------------------------------------------------

TEST(UpdateLock, AnotherHolderMakesTheStepWaitThenGiveUp) {
  TempDrive drive;
  gUpdateLock.waitLimitMs = 200;
  ASSERT_EQ(DosLockUpdate("C:\\", ListLockSlot(3)), 0);
  std::string lockFile = drive.C("KORVACFG.LCK");
  ASSERT_TRUE(HostFileExists(lockFile));
  int other = open(lockFile.c_str(), O_RDWR);  // another copy: its own open file description
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = ListLockSlot(3);
  lock.l_len = 1;
  EXPECT_NE(fcntl(other, F_OFD_SETLK, &lock), 0) << "held while the step runs";
  DosUnlockUpdate();
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0) << "free once it is over";
  // Now the other copy holds planet 3: this one waits for it, then gives up...
  EXPECT_EQ(DosLockUpdate("C:\\", ListLockSlot(3)), 5);
  // The holder is named as what it is: this test, not a KORVACFG.
  std::string refusal = TakeFileRefusal();
  EXPECT_NE(refusal.find("another program (process " + std::to_string(getpid()) + ", "),
            std::string::npos)
      << refusal;
  EXPECT_EQ(refusal.find("KORVACFG ("), std::string::npos) << refusal;
  // ...while another planet's list is free.
  EXPECT_EQ(DosLockUpdate("C:\\", ListLockSlot(4)), 0);
  DosUnlockUpdate();
  close(other);
  gUpdateLock.waitLimitMs = UpdateLockState{}.waitLimitMs;
}

TEST(UpdateLock, APlantedLockFileIsRefused) {
  TempDrive drive;
  WriteHostFile(drive.root() + "/elsewhere", "");
  ASSERT_EQ(symlink((drive.root() + "/elsewhere").c_str(), drive.C("KORVACFG.LCK").c_str()), 0);
  EXPECT_EQ(DosLockUpdate("C:\\", kSettingsLockSlot), 5);
  EXPECT_NE(TakeFileRefusal().find("symbolic link"), std::string::npos);
}

// A lock file that is there but that the folder's owner may not open is a
// stop with the reason, never a step without the lock.
TEST_F(Ownership, ALockFileTheFolderOwnerMayNotOpenStopsTheStep) {
  WriteHostFile(folder_ + "/KORVACFG.LCK", "");
  chmod((folder_ + "/KORVACFG.LCK").c_str(), 0600);  // root's, in the owner's folder
  ForgetFileRefusal();
  EXPECT_EQ(DosLockUpdate("C:\\GAME", ListLockSlot(1)), 5);
  std::string refusal = TakeFileRefusal();
  EXPECT_NE(refusal.find("KORVACFG.LCK refused"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("account 4242"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("belongs to root"), std::string::npos) << refusal;
  EXPECT_EQ(gUpdateLock.fd, -1);
}

// ---- Host errors -------------------------------------------------------------

TEST(HostErrors, OneTableForEveryOperation) {
  TempDrive drive;
  struct Case {
    int error;
    int code;
    const char* reason;  // the words of the line for the sysop, or none
  };
  const Case cases[] = {
      {ENOENT, 2, nullptr},         {ENOTDIR, 3, nullptr},
      {ELOOP, 3, "symbolic links"}, {ENAMETOOLONG, 3, "too long"},
      {EMFILE, 4, nullptr},         {ENFILE, 4, nullptr},
      {EACCES, 5, nullptr},         {EPERM, 5, nullptr},
      {EROFS, 5, "read-only"},      {EISDIR, 5, nullptr},
      {EEXIST, 5, nullptr},         {EBADF, 6, nullptr},
      {EXDEV, 17, nullptr},         {ENOSPC, 101, "disk is full"},
      {EDQUOT, 101, "quota"},       {EFBIG, 101, "file-size limit"},
  };
  for (const Case& c : cases) {
    ForgetFileRefusal();
    EXPECT_EQ(DosCodeOfHostError(c.error, drive.C("IGM1.DAT")), c.code) << c.error;
    std::string refusal = TakeFileRefusal();
    if (c.reason == nullptr) {
      EXPECT_EQ(refusal, "") << c.error;
    } else {
      EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.error << ": " << refusal;
    }
  }
  // A missing file whose folder is missing too is a path not found.
  int handle;
  EXPECT_EQ(DosOpen("C:\\NOWHERE\\IGM1.DAT", kAccessRead, handle), 3);
}

// MAIL on a read-only file system: the code of the folder that could not be
// made (access denied, with the reason), not that of entering it afterwards.
TEST(HostErrors, AFolderThatCannotBeMadeKeepsItsCode) {
  TempDrive drive;
  ForgetFileRefusal();
  int code;
  {
    FailingHostCalls readOnly(dos_host::kOpMkdir, EROFS);
    MakeDir("C:\\GAME\\MAIL");
    code = LastIoResult();
  }
  EXPECT_EQ(code, 5);
  EXPECT_NE(TakeFileRefusal().find("read-only"), std::string::npos);
  EXPECT_FALSE(HostFileExists(drive.C("GAME")));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(drive.C("")).parent_path())
      << "back where it started";
}

}  // namespace
