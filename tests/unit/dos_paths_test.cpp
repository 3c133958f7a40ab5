#include "platform/dos_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include "platform/dos_handles.h"
#include "tests/unit/temp_drive.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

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

// KORVACFG_DRIVES entries: LETTER=/absolute/existing/folder, nothing else.
TEST(DosPaths, DriveMapEntriesMustNameExistingFolders) {
  TempDrive drive;
  WriteHostFile(drive.C("file.txt"), "");
  const std::string c = drive.C("");
  const std::string folder = c.substr(0, c.size() - 1);
  struct Case {
    std::string map;
    std::string badEntry;  // empty: the map is good
    std::string reason;    // a part of the reason given
  };
  const Case cases[] = {
      {"C=" + folder, "", ""},
      {"c=" + folder + ";D=/", "", ""},  // a small letter is the same drive
      {"C=" + folder + ";", "", ""},     // an empty entry counts for nothing
      {";;C=" + folder, "", ""},
      {"", "", ""},
      {"C", "C", "no \"=\""},
      {"1=/tmp", "1=/tmp", "no drive letter"},
      {"CD=/tmp", "CD=/tmp", "no drive letter"},
      {"=/tmp", "=/tmp", "no drive letter"},
      {" C=/tmp", " C=/tmp", "no drive letter"},
      {"C=", "C=", "no folder"},
      {"C=relative/dir", "C=relative/dir", "\"relative/dir\" is not an absolute path"},
      {"C=/nonexistent/korvacfg", "C=/nonexistent/korvacfg", "does not exist"},
      {"C=" + drive.C("file.txt"), "C=" + drive.C("file.txt"), "is not a folder"},
      {"C=" + folder + ";C=/", "C=/", "drive C: is given twice"},
      {"D=/;C=relative;E=x", "C=relative", "not an absolute path"},  // the first bad one
  };
  for (const Case& test : cases) {
    std::string roots[kDriveCount];
    DriveMapFault fault;
    EXPECT_EQ(ParseDriveMap(test.map, roots, fault), test.badEntry.empty()) << test.map;
    EXPECT_EQ(fault.entry, test.badEntry) << test.map;
    EXPECT_NE(fault.reason.find(test.reason), std::string::npos)
        << test.map << ": " << fault.reason;
  }
  std::string roots[kDriveCount];
  DriveMapFault fault;
  ASSERT_TRUE(ParseDriveMap("C=" + drive.C("") + "/./;d=/", roots, fault));
  EXPECT_EQ(roots[2], folder);
  EXPECT_EQ(roots[3], "/");
}

TEST(DosPaths, DriveMapProblemNamesTheEntryAndTheRule) {
  TempDrive drive;
  setenv("KORVACFG_DRIVES", "C=/;D=relative/dir", 1);
  const std::string problem = DriveMapProblem();
  EXPECT_NE(problem.find("KORVACFG_DRIVES"), std::string::npos) << problem;
  EXPECT_NE(problem.find("\"D=relative/dir\""), std::string::npos) << problem;
  EXPECT_NE(problem.find("LETTER=/absolute/existing/folder"), std::string::npos) << problem;
  // The good entries are used all the same where the map is read anyway.
  LoadDriveMap();
  EXPECT_FALSE(DriveExists(3));
  setenv("KORVACFG_DRIVES", ("C=" + drive.C("")).c_str(), 1);
  EXPECT_EQ(DriveMapProblem(), "");
  unsetenv("KORVACFG_DRIVES");
  EXPECT_EQ(DriveMapProblem(), "");
}

TEST(DosPaths, DosFormsThatDoNotNameTheirPathExactly) {
  EXPECT_EQ(DosFormFaultOf("C:\\DOORS\\RESORT\\KORVACFG"), DosFormFault::kNone);
  EXPECT_EQ(DosFormFaultOf("C:\\DOORS\\?URO\\KORVACFG"), DosFormFault::kNotCp437);
  EXPECT_EQ(DosFormFaultOf("C:\\" + Str(std::string(251, 'L'))), DosFormFault::kNone);
  EXPECT_EQ(DosFormFaultOf("C:\\" + Str(std::string(252, 'L'))), DosFormFault::kTooLong);
  // What the DOS layer makes of a name code page 437 has no letter for.
  TempDrive drive;
  std::filesystem::create_directories(drive.C("\xE2\x82\xACuro"));
  EXPECT_EQ(DosFormFaultOf(HostToDosPath(drive.C("\xE2\x82\xACuro"))), DosFormFault::kNotCp437);
}

// A game directory typed as a Linux path while drives are mapped names the
// Linux folder, given back in its DOS form; every other path stays as typed.
TEST(DosPaths, LinuxPathsTypedWhileDrivesAreMapped) {
  TempDrive drive;
  std::filesystem::create_directories(drive.C("game"));
  std::filesystem::create_directories(drive.D("doors/Korva"));
  std::filesystem::create_directories(drive.root() + "/other");
  std::filesystem::create_directories(drive.C("\xE2\x82\xACuro"));
  WriteHostFile(drive.C("file.txt"), "");
  const std::string root = drive.root();
  std::string otherOnZ = "Z:";  // root/other under no mapped drive: on Z:, the Linux root
  for (char c : root + "/other") otherOnZ += c == '/' ? '\\' : c;
  struct Case {
    std::string typed;
    std::string result;  // empty: as typed
  };
  const Case cases[] = {
      {Upper(drive.C("game")) + "\\", "C:\\game"},  // as the prompt stores it
      {drive.C("game"), "C:\\game"},
      {Upper(drive.D("doors/korva")) + "\\", "D:\\doors\\Korva"},
      {Upper(drive.C("game/../game")), "C:\\game"},
      {drive.D(""), "D:\\"},
      {Upper(root + "/other") + "\\", otherOnZ},
      {"/NO/SUCH/FOLDER\\", ""},  // no such Linux folder: a DOS path after all
      {"/GAME\\", ""},            // C:\GAME, as DOS reads it
      {"\\GAME\\", ""},           // a backslash first: always DOS
      {"C:/GAME", ""},
      {"GAME\\", ""},
      {Upper(drive.C("file.txt")), ""},  // no folder
      {drive.C("\xE2\x82\xACuro"), ""},  // no DOS form writes its name
  };
  for (const Case& test : cases) {
    const std::string expected = test.result.empty() ? test.typed : test.result;
    EXPECT_EQ(LinuxDirAsDosPath(test.typed).str(), expected) << test.typed;
  }

  // Z: mapped elsewhere: a Linux folder under no drive has no DOS form.
  setenv("KORVACFG_DRIVES", ("C=" + drive.C("") + ";Z=" + drive.D("")).c_str(), 1);
  LoadDriveMap();
  const std::string other = Upper(root + "/other") + "\\";
  EXPECT_EQ(LinuxDirAsDosPath(other).str(), other);

  // No drives mapped: a Linux path reads the same as a DOS one and stays.
  unsetenv("KORVACFG_DRIVES");
  LoadDriveMap();
  EXPECT_EQ(LinuxDirAsDosPath(Upper(drive.C("game"))).str(), Upper(drive.C("game")));
}

}  // namespace
