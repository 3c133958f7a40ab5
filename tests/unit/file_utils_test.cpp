#include "files/file_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "files/dos_services.h"
#include "platform/dos_handles.h"
#include "platform/io_result.h"
#include "tests/unit/failing_host_calls.h"
#include "tests/unit/temp_drive.h"

namespace {

TEST(AppendLine, CreatesOrAddsAtTheEndOfTheText) {
  TempDrive drive;
  AppendLine("first", "MAIL\\IGM1.DAT");
  EXPECT_EQ(LastIoResult(), 3);  // no MAIL directory yet: the code stays pending
  std::filesystem::create_directory(drive.C("MAIL"));
  AppendLine("first", "MAIL\\IGM1.DAT");
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(drive.C("MAIL/IGM1.DAT")), "first\r\n");
  WriteHostFile(drive.C("MAIL/IGM2.DAT"), "game\r\n\x1A");
  AppendLine("entry", "MAIL\\IGM2.DAT");
  EXPECT_EQ(ReadHostFile(drive.C("MAIL/IGM2.DAT")), "game\r\nentry\r\n");
}

// A torn end that the caller found is cut off on the same handle as part of
// the append; a failed append then leaves the list as the cut made it. A
// length at or past the end cuts nothing and never lengthens the file.
TEST(AppendLine, CutsToTheKeptBytesFirst) {
  TempDrive drive;
  struct Case {
    const char* what;
    std::string before;
    std::int32_t keep;
    std::string after;
  };
  const std::string nulTail = std::string("one\r\n") + std::string(61, '\0');
  const Case cases[] = {
      {"NUL tail cut", nulTail, 5, "one\r\nentry\r\n"},
      {"part of an entry cut", "one\r\ntwo\r\nen", 10, "one\r\ntwo\r\nentry\r\n"},
      {"past the end", "one\r\n", 99, "one\r\nentry\r\n"},
      {"everything cut", std::string(9, '\0'), 0, "entry\r\n"},
  };
  for (const Case& c : cases) {
    WriteHostFile(drive.C("IGM1.DAT"), c.before);
    AppendLine("entry", "IGM1.DAT", {.keepBytes = c.keep});
    EXPECT_EQ(LastIoResult(), 0) << c.what;
    EXPECT_EQ(ReadHostFile(drive.C("IGM1.DAT")), c.after) << c.what;
  }
  WriteHostFile(drive.C("IGM1.DAT"), nulTail);
  {
    FailingHostCalls fullDisk(dos_host::kOpWrite, ENOSPC);
    AppendLine("entry", "IGM1.DAT", {.keepBytes = 5});
  }
  EXPECT_EQ(LastIoResult(), 101);
  EXPECT_EQ(ReadHostFile(drive.C("IGM1.DAT")), "one\r\n");
  EXPECT_NE(TakeFileRefusal().find("IGM1.DAT not changed: the disk is full."), std::string::npos);
}

// The error log's line is not worth a sync; a list's is.
TEST(AppendLine, SyncsUnlessToldNotTo) {
  TempDrive drive;
  dos_host::gFaultSeam = {};
  dos_host::gFaultSeam.ready = true;  // counting only
  AppendLine("entry", "IGM1.DAT");
  EXPECT_EQ(dos_host::gFaultSeam.counts[dos_host::kOpDataSync], 1);
  AppendLine("log line", "ERROR.LOG", {.synced = false});
  EXPECT_EQ(dos_host::gFaultSeam.counts[dos_host::kOpDataSync], 1);
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(FileExists, FilesHeldByOthersDirectoriesAndMissingFiles) {
  TempDrive drive;
  WriteHostFile(drive.C("PLANETS.DAT"), "x");
  std::filesystem::create_directory(drive.C("GAME"));
  int handle = -1;
  ASSERT_EQ(DosOpen("PLANETS.DAT", 0x22, handle), 0);  // the game writes, denies writing
  EXPECT_TRUE(FileExists("PLANETS.DAT"));
  DosClose(handle);
  ASSERT_EQ(DosOpen("PLANETS.DAT", 0x32, handle), 0);  // denies reading
  EXPECT_FALSE(FileExists("PLANETS.DAT"));
  DosClose(handle);
  EXPECT_FALSE(FileExists("GAME"));
  EXPECT_FALSE(FileExists("NONE.DAT"));
  EXPECT_EQ(OpenMode(), 0x40);  // left at deny-none
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(EraseFile, MissingIsNoErrorHeldStaysPending) {
  TempDrive drive;
  EraseFile("NONE.DAT");
  EXPECT_EQ(LastIoResult(), 0);
  WriteHostFile(drive.C("IGM1.DAT"), "x");
  int handle = -1;
  ASSERT_EQ(DosOpen("IGM1.DAT", 0x40, handle), 0);
  EraseFile("IGM1.DAT");
  EXPECT_EQ(LastIoResult(), 5);
  DosClose(handle);
  EraseFile("IGM1.DAT");
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_FALSE(HostFileExists(drive.C("IGM1.DAT")));
}

TEST(DirExists, ProbesWithoutLosingAnExistingTestFile) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("BBS/GAME/MAIL"));
  EXPECT_TRUE(DirExists("C:\\BBS\\GAME\\MAIL"));
  EXPECT_TRUE(std::filesystem::is_empty(drive.C("BBS/GAME/MAIL")));
  EXPECT_FALSE(DirExists("C:\\BBS\\NONE"));
  WriteHostFile(drive.C("BBS/GAME/MAIL/TEST.TST"), "the sysop's own file");
  EXPECT_TRUE(DirExists("C:\\BBS\\GAME\\MAIL"));
  EXPECT_EQ(ReadHostFile(drive.C("BBS/GAME/MAIL/TEST.TST")), "the sysop's own file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive.C("BBS/GAME/MAIL")),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(LastIoResult(), 0);
}

// A probe file that a killed run left is used again and removed; a file of
// that name holding anything else is the sysop's and stays.
// A folder on a full disk takes no new file: no, and no probe left behind.
TEST(DirExists, AFullDiskIsNoAndLeavesNoProbe) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("MAIL"));
  {
    FailingHostCalls fullDisk(dos_host::kOpWrite, ENOSPC);
    EXPECT_FALSE(DirExists("C:\\MAIL"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(drive.C("MAIL")));
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(DirExists, UsesAgainAndRemovesAProbeLeftBehind) {
  TempDrive drive;
  WriteHostFile(drive.C("MAIL/TEST.TST"), "KORVACFG probe\r\n");
  WriteHostFile(drive.C("MAIL/TEST1.TST"), "KORVACFG probe, and more\r\n");
  EXPECT_TRUE(DirExists("C:\\MAIL"));
  EXPECT_FALSE(HostFileExists(drive.C("MAIL/TEST.TST")));
  EXPECT_EQ(ReadHostFile(drive.C("MAIL/TEST1.TST")), "KORVACFG probe, and more\r\n");
  EXPECT_FALSE(HostFileExists(drive.C("MAIL/TEST2.TST")));
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(MakeDir, CreatesEachMissingDirectoryAndComesBack) {
  TempDrive drive;
  struct Case {
    const char* start;  // made current first
    const char* path;
    const char* made;  // host path below the drives' scratch directory
  } cases[] = {
      {"C:\\", "C:\\BBS\\GAME\\MAIL", "c/BBS/GAME/MAIL"},
      {"C:\\", "GAME\\MAIL", "c/GAME/MAIL"},
      {"C:\\BBS", "GAME2\\MAIL", "c/BBS/GAME2/MAIL"},
      {"C:\\BBS", "/LINUX/style/", "c/LINUX/style"},  // a leading separator: the root
      {"C:\\BBS", "\\ROOTED\\X", "c/ROOTED/X"},
      {"C:\\BBS", "D:\\DOORS\\GAME", "d/DOORS/GAME"},
  };
  std::filesystem::create_directory(drive.C("BBS"));
  for (const Case& c : cases) {
    ChangeDir(c.start);
    Str before = CurrentDir(0);
    MakeDir(c.path);
    EXPECT_EQ(LastIoResult(), 0) << c.path;
    EXPECT_TRUE(std::filesystem::is_directory(drive.root() + "/" + c.made)) << c.path;
    EXPECT_EQ(CurrentDir(0).str(), before.str()) << c.path;
  }
  // All there already: nothing changes.
  MakeDir("C:\\BBS\\GAME\\MAIL");
  EXPECT_EQ(LastIoResult(), 0);
  // Blocked by a file: the code of the failed step stays pending, and the
  // starting directory is current again.
  WriteHostFile(drive.C("FILE"), "");
  MakeDir("C:\\FILE\\SUB");
  EXPECT_NE(LastIoResult(), 0);
  EXPECT_EQ(CurrentDir(0).str(), "C:\\BBS");
}

TEST(ProgramDir, IsTheDirectoryOfTheRunningProgramWhateverItsName) {
  unsetenv("KORVACFG_DRIVES");
  LoadDriveMap();
  Str dir = ProgramDir();
  Str path = ProgramPath();
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_EQ(dir.str() + "file_utils_test", path.str());
}

TEST(Warble, TheFirstSequenceOfARunIsAlwaysTheSame) {
  gWarble.randomState = 0;
  EXPECT_EQ(WarbleRandom(2000) + 50, 50u);
  EXPECT_EQ(WarbleRandom(2000) + 50, 112u);
  EXPECT_EQ(WarbleRandom(30) + 2, 27u);
  EXPECT_EQ(WarbleRandom(20) + 20, 24u);  // 25 tones
}

}  // namespace
