#include "platform/dos_paths.h"

#include <gtest/gtest.h>

#include "platform/dos_handles.h"
#include "tests/unit/temp_drive.h"

namespace {

std::string Resolve(const Str& dosPath) {
  std::string host;
  EXPECT_EQ(ResolveDosPath(dosPath, host), 0) << dosPath.str();
  return host;
}

TEST(DosPaths, DefaultMapHasCAsRootAndCurrent) {
  unsetenv("KORVACFG_DRIVES");
  LoadDriveMap();
  EXPECT_EQ(CurrentDrive(), 2);
  EXPECT_EQ(Resolve("C:\\"), "/");
  EXPECT_EQ(Resolve("C:\\usr\\..\\etc"), "/etc");
  EXPECT_EQ(HostToDosPath("/usr/bin").str(), "C:\\usr\\bin");
  EXPECT_TRUE(DriveExists(25));
  EXPECT_FALSE(DriveExists(3));
}

TEST(DosPaths, MappedDrivesAndPathsUnderNoDrive) {
  TempDrive drive;
  EXPECT_EQ(CurrentDrive(), 2);
  EXPECT_EQ(Resolve("C:\\GAME"), drive.C("GAME"));
  EXPECT_EQ(Resolve("d:\\doors"), drive.D("doors"));
  EXPECT_EQ(HostToDosPath(drive.D("x/y")).str(), "D:\\x\\y");
  // A host path outside every mapped drive shows on Z:, which maps the root.
  EXPECT_EQ(HostToDosPath("/usr/bin").str(), "Z:\\usr\\bin");
  EXPECT_EQ(Resolve("Z:\\usr"), "/usr");
  std::string host;
  EXPECT_EQ(ResolveDosPath("Q:\\X", host), 15);
}

TEST(DosPaths, SeparatorsDotsAndTheDriveRoot) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("game/mail"));
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:/game//mail\\", drive.C("game/mail")},
      {"C:\\game\\.\\mail", drive.C("game/mail")},
      {"C:\\..\\..\\..\\game", drive.C("game")},  // ".." stops at the drive's root
      {"C:\\game\\..\\..\\mail", drive.C("mail")},
      {"\\game", drive.C("game")},
      {"C:", drive.C("").substr(0, drive.C("").size() - 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.dos), c.host) << c.dos;
}

TEST(DosPaths, RelativePathsFollowTheCurrentDirectory) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("game/mail"));
  std::filesystem::current_path(drive.C("game"));
  EXPECT_EQ(Resolve("mail\\IGM1.DAT"), drive.C("game/mail/IGM1.DAT"));
  EXPECT_EQ(Resolve("..\\x"), drive.C("x"));
  EXPECT_EQ(Resolve("C:mail"), drive.C("game/mail"));
}

TEST(DosPaths, NamesMatchIgnoringCaseExactFirstThenByteOrder) {
  TempDrive drive;
  WriteHostFile(drive.C("Planets.Dat"), "");
  WriteHostFile(drive.C("mail/IGM1.dat"), "");
  WriteHostFile(drive.C("mail/igm1.DAT"), "");
  WriteHostFile(drive.C("mail/Igm1.Dat"), "");
  EXPECT_EQ(Resolve("C:\\PLANETS.DAT"), drive.C("Planets.Dat"));
  EXPECT_EQ(Resolve("C:\\MAIL\\igm1.DAT"), drive.C("mail/igm1.DAT"));  // exact
  EXPECT_EQ(Resolve("C:\\MAIL\\IGM1.DAT"), drive.C("mail/IGM1.dat"));  // first in byte order
  // A name that is not there keeps the case it was given, after the matched part.
  EXPECT_EQ(Resolve("C:\\MAIL\\New\\IGM2.DAT"), drive.C("mail/New/IGM2.DAT"));
}

TEST(DosPaths, LongNamesAreNeverCut) {
  TempDrive drive;
  Str name = "C:\\" + Str(std::string(252, 'N'));
  ASSERT_EQ(name.size(), 255u);
  int handle = -1;
  ASSERT_EQ(DosCreate(name, handle), 0);
  DosClose(handle);
  EXPECT_TRUE(HostFileExists(drive.C(std::string(252, 'N'))));
  // 80 characters: a cut at 79 would name another file.
  Str eighty = "C:\\" + Str(std::string(77, 'L'));
  ASSERT_EQ(DosCreate(eighty, handle), 0);
  DosClose(handle);
  EXPECT_TRUE(HostFileExists(drive.C(std::string(77, 'L'))));
}

TEST(DosPaths, NamesAreCp437InsideAndUtf8OnTheHost) {
  TempDrive drive;
  int handle = -1;
  ASSERT_EQ(DosCreate("C:\\M\x81LLER.TXT", handle), 0);  // 0x81 is u with diaeresis
  DosClose(handle);
  EXPECT_TRUE(HostFileExists(drive.C("M\xC3\xBCLLER.TXT")));
  EXPECT_EQ(HostToDosPath(drive.C("M\xC3\xBCLLER.TXT")).str(), "C:\\M\x81LLER.TXT");
  EXPECT_EQ(HostNameToDos("\xE2\x82\xAC").str(), "?");  // the euro sign has no byte
}

TEST(DosPaths, DriveSelectionKeepsEachDrivesDirectory) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("game"));
  std::filesystem::create_directories(drive.D("doors/korva"));
  Str dir;
  ASSERT_EQ(DosChangeDir("C:\\GAME"), 0);
  ASSERT_EQ(DosChangeDir("D:\\DOORS\\KORVA"), 0);
  EXPECT_EQ(CurrentDrive(), 3);
  ASSERT_EQ(DosCurrentDir(0, dir), 0);
  EXPECT_EQ(dir.str(), "D:\\doors\\korva");
  ASSERT_EQ(DosCurrentDir(3, dir), 0);  // C: kept its directory
  EXPECT_EQ(dir.str(), "C:\\game");
  ASSERT_EQ(DosChangeDir("C:"), 0);  // the drive alone only selects it
  EXPECT_EQ(std::filesystem::current_path(), drive.C("game"));
  ASSERT_EQ(DosCurrentDir(4, dir), 0);
  EXPECT_EQ(dir.str(), "D:\\doors\\korva");
  EXPECT_EQ(DosChangeDir("Q:\\"), 15);
  EXPECT_EQ(DosChangeDir("C:\\NOPE"), 3);
}

TEST(DosPaths, ProgramPathIsTheRunningFileInDosForm) {
  unsetenv("KORVACFG_DRIVES");
  LoadDriveMap();
  Str path = DosProgramPath();
  EXPECT_EQ(path.str().substr(0, 3), "C:\\");
  EXPECT_NE(path.str().find("dos_paths_test"), std::string::npos);
}

}  // namespace
