#include "files/dos_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_handles.h"
#include "platform/fault_seam.h"
#include "platform/io_result.h"
#include "tests/support/locked_range.h"
#include "tests/unit/temp_drive.h"

namespace {

// Reads a text file line by line as the installer does: a line first, then the end test.
std::vector<std::string> ReadAllLines(const Str& name) {
  TextFile file;
  AssignText(file, name);
  OpenTextRead(file);
  EXPECT_EQ(LastIoResult(), 0);
  std::vector<std::string> lines;
  do {
    Str line;
    ReadLine(file, line);
    lines.push_back(line.str());
  } while (!EndOfText(file));
  CloseText(file);
  EXPECT_EQ(LastIoResult(), 0);
  return lines;
}

TEST(TextFiles, LineEndsCtrlZAndLongLines) {
  TempDrive drive;
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo", {"one", "two"}},    // a lone CR ends a line
      {"one\ntwo\r\n", {"one\ntwo"}},  // a lone LF is an ordinary character
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\r\ntw\x1Ao\r\nlost", {"one", "tw"}},  // ^Z ends the readable text
      {"", {""}},                                 // read before the end test: one empty line
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {std::string(128, 'a') + "\r\n" + std::string(200, 'b'),
       {std::string(128, 'a'), std::string(200, 'b')}},
  };
  for (const Case& c : cases) {
    WriteHostFile(drive.C("LIST.DAT"), c.bytes);
    EXPECT_EQ(ReadAllLines("LIST.DAT"), c.lines) << c.bytes.substr(0, 20);
  }
}

TEST(TextFiles, ReadNumberCases) {
  TempDrive drive;
  struct Case {
    std::string bytes;
    std::int32_t value;
    int code;
  } cases[] = {
      {"42", 42, 0},
      {" \t\r\n\r\n  -17 rest", -17, 0},
      {"+5", 5, 0},
      {"$1F", 31, 0},
      {"-$10", -16, 0},
      {"$FFFFFFFF", -1, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"300", 300, 0},
      {"2147483648", 0, 106},
      {"12abc", 0, 106},
      {"$", 0, 106},
      {"-", 0, 106},
      {"$1G", 0, 106},
      {"", 0, 0},  // nothing left: 0, no error
      {"   \r\n  ", 0, 0},
      {"\x1A 7", 0, 0},                // ^Z is the end
      {std::string(33, '1'), 0, 106},  // a run of 32 characters is taken, too big
  };
  for (const Case& c : cases) {
    WriteHostFile(drive.C("N.DAT"), c.bytes);
    TextFile file;
    AssignText(file, "N.DAT");
    OpenTextRead(file);
    std::int32_t value = 99;
    ReadNumber(file, value);
    EXPECT_EQ(LastIoResult(), c.code) << c.bytes;
    if (c.code == 0) {
      EXPECT_EQ(value, c.value) << c.bytes;
    }
    CloseText(file);
    LastIoResult();
  }
}

TEST(TextFiles, SettingsLikeFileReadsLineThenNumber) {
  TempDrive drive;
  WriteHostFile(drive.C("KORVACFG.DAT"), std::string(300, 'G') + "\r\n  \r\n  12\r\n");
  TextFile file;
  AssignText(file, "KORVACFG.DAT");
  OpenTextRead(file);
  Str line;
  std::int32_t planet = 0;
  ReadLine(file, line);
  ReadNumber(file, planet);
  SkipLine(file);
  EXPECT_TRUE(EndOfText(file));
  CloseText(file);
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(planet, 12);
}

TEST(TextFiles, WritesWaitInTheBufferUntilFullOrClosed) {
  TempDrive drive;
  TextFile file;
  AssignText(file, "OUT.DAT");
  OpenTextWrite(file);
  WriteText(file, "C:\\GAME\\");
  WriteLineEnd(file);
  WriteNumber(file, -56);
  WriteLineEnd(file);
  EXPECT_EQ(ReadHostFile(drive.C("OUT.DAT")), "");
  WriteText(file, Str(std::string(120, 'z')));
  EXPECT_EQ(ReadHostFile(drive.C("OUT.DAT")).size(), 128u);
  CloseText(file);
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(drive.C("OUT.DAT")), "C:\\GAME\\\r\n-56\r\n" + std::string(120, 'z'));
}

TEST(TextFiles, PendingResultStopsReadsAndWrites) {
  TempDrive drive;
  WriteHostFile(drive.C("IN.DAT"), "first\r\nsecond\r\n");
  TextFile in, out;
  AssignText(in, "IN.DAT");
  AssignText(out, "OUT.DAT");
  OpenTextRead(in);
  OpenTextWrite(out);
  ASSERT_EQ(LastIoResult(), 0);
  SetIoResult(5);
  Str line = "old";
  ReadLine(in, line);
  WriteText(out, "lost");
  EXPECT_EQ(LastIoResult(), 5);
  ReadLine(in, line);  // nothing was taken while the code was pending
  EXPECT_EQ(line.str(), "first");
  WriteText(out, "kept");
  CloseText(out);
  CloseText(in);
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(drive.C("OUT.DAT")), "kept");
}

TEST(TextFiles, WrongModesAndMissingFiles) {
  TempDrive drive;
  TextFile file;
  Str line;
  ReadLine(file, line);
  EXPECT_EQ(LastIoResult(), 102);  // never assigned
  AssignText(file, "NONE.DAT");
  ReadLine(file, line);
  EXPECT_EQ(LastIoResult(), 103);
  OpenTextRead(file);
  EXPECT_EQ(LastIoResult(), 2);
  EXPECT_EQ(file.mode, TextMode::kClosed);
  AssignText(file, "NODIR\\NONE.DAT");
  OpenTextRead(file);
  EXPECT_EQ(LastIoResult(), 3);
  AssignText(file, "NEW.DAT");
  OpenTextWrite(file);
  ReadLine(file, line);
  EXPECT_EQ(LastIoResult(), 104);
  CloseText(file);
  OpenTextRead(file);
  WriteText(file, "x");
  EXPECT_EQ(LastIoResult(), 105);
  CloseText(file);
  CloseText(file);
  EXPECT_EQ(LastIoResult(), 103);
  std::filesystem::create_directory(drive.C("ADIR"));
  AssignText(file, "ADIR");
  OpenTextRead(file);
  EXPECT_EQ(LastIoResult(), 5);
}

class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    for (char c : std::string("ABC")) bytes += std::string(10, c);
    WriteHostFile(drive_.C("REC.DAT"), bytes + "tail");  // three records and a part
    AssignRecords(file_, "REC.DAT");
    OpenRecords(file_, 10);
    ASSERT_EQ(LastIoResult(), 0);
  }
  void TearDown() override { CloseRecords(file_); }
  TempDrive drive_;
  RecordFile file_;
  char record_[10] = {};
};

TEST_F(RecordFiles, CountSeekReadAndEnd) {
  EXPECT_EQ(RecordCount(file_), 3);
  SeekRecord(file_, 2);
  ReadRecord(file_, record_);
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(std::string(record_, 10), std::string(10, 'C'));
  EXPECT_FALSE(EndOfRecords(file_));  // the partial record is still there, counted in bytes
  ReadRecord(file_, record_);
  EXPECT_EQ(LastIoResult(), 100);
  EXPECT_TRUE(EndOfRecords(file_));
  EXPECT_EQ(LastIoResult(), 0);
}

TEST_F(RecordFiles, RecordsBeforeTheStartLieFarPastTheEnd) {
  // Planet 0 is record -1: positions wrap as on DOS instead of failing.
  for (std::int32_t record : {-1, -100, 7}) {
    SeekRecord(file_, record);
    EXPECT_EQ(LastIoResult(), 0);
    ReadRecord(file_, record_);
    EXPECT_EQ(LastIoResult(), 100) << record;
    EXPECT_TRUE(EndOfRecords(file_));
  }
}

// A record another program has locked is refused as DOS refuses it (5), in a
// record file and in a text file alike; a text is never taken to end there.
TEST_F(RecordFiles, ALockedRecordIsRefusedNotShort) {
  LockedRange game(drive_.C("REC.DAT"), 15, 1);
  ASSERT_TRUE(game.Locked());
  SeekRecord(file_, 1);
  ReadRecord(file_, record_);
  EXPECT_EQ(LastIoResult(), 5);
  TextFile text;
  AssignText(text, "REC.DAT");
  OpenTextRead(text);
  Str line;
  ReadLine(text, line);
  EXPECT_EQ(LastIoResult(), 5);
  CloseText(text);
  LastIoResult();
}

TEST(RecordFilesClosed, OperationsOnAFileNotOpen) {
  TempDrive drive;
  RecordFile file;
  AssignRecords(file, "MISSING.DAT");
  OpenRecords(file, 10);
  EXPECT_EQ(LastIoResult(), 2);
  EXPECT_EQ(RecordCount(file), 0);
  EXPECT_EQ(LastIoResult(), 103);
  CloseRecords(file);
  EXPECT_EQ(LastIoResult(), 103);
}

TEST(FilesByName, RenameRemoveAndDirectories) {
  TempDrive drive;
  WriteHostFile(drive.C("mail/IGM7.BAK"), "new");
  WriteHostFile(drive.C("mail/IGM8.DAT"), "other");
  TextFile file;
  AssignText(file, "MAIL\\IGM7.BAK");
  RenameFile(file, "MAIL\\IGM8.DAT");
  EXPECT_EQ(LastIoResult(), 5);  // the target exists
  RenameFile(file, "MAIL\\IGM7.DAT");
  EXPECT_EQ(LastIoResult(), 0);
  EXPECT_EQ(file.name.str(), "MAIL\\IGM7.DAT");  // the variable is renamed too
  RenameFile(file, "D:\\IGM7.DAT");
  EXPECT_EQ(LastIoResult(), 17);
  EXPECT_EQ(ReadHostFile(drive.C("mail/IGM7.DAT")), "new");
  RemoveFile(file);
  EXPECT_EQ(LastIoResult(), 0);
  RemoveFile(file);
  EXPECT_EQ(LastIoResult(), 2);

  CreateDir("C:\\GAME");
  EXPECT_EQ(LastIoResult(), 0);
  CreateDir("C:\\GAME");
  EXPECT_EQ(LastIoResult(), 5);
  CreateDir("C:\\NO\\GAME");
  EXPECT_EQ(LastIoResult(), 3);
  ChangeDir("D:");
  EXPECT_EQ(CurrentDir(0).str(), "D:\\");
  ChangeDir("C:\\GAME");
  EXPECT_EQ(CurrentDir(0).str(), "C:\\GAME");
  ChangeDir("Q:\\");
  EXPECT_EQ(LastIoResult(), 15);
  EXPECT_EQ(CurrentDir(17).str(), "Q:\\");  // no such drive: the root alone
}

TEST(SafeReplace, WritesSyncsAndReplacesInOneStep) {
  TempDrive drive;
  WriteHostFile(drive.C("KORVACFG.DAT"), "old\r\n");
  WriteFileSynced("KORVACFG.TMP", "C:\\GAME\\\r\n12\r\n");
  ASSERT_EQ(LastIoResult(), 0);
  ReplaceFile("KORVACFG.TMP", "KORVACFG.DAT");
  ASSERT_EQ(LastIoResult(), 0);
  EXPECT_EQ(ReadHostFile(drive.C("KORVACFG.DAT")), "C:\\GAME\\\r\n12\r\n");
  EXPECT_FALSE(HostFileExists(drive.C("KORVACFG.TMP")));

  // A target that another handle holds open keeps its content.
  WriteFileSynced("KORVACFG.TMP", "newer");
  int handle = -1;
  ASSERT_EQ(DosOpen("KORVACFG.DAT", 0x20, handle), 0);
  ReplaceFile("KORVACFG.TMP", "KORVACFG.DAT");
  EXPECT_EQ(LastIoResult(), 5);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(drive.C("KORVACFG.DAT")), "C:\\GAME\\\r\n12\r\n");
  WriteFileSynced("NODIR\\X.TMP", "x");
  EXPECT_EQ(LastIoResult(), 3);
}

// Every change of a name is followed by a sync of its folder, so that it is
// on disk when it is reported; a sync that fails is a failed write, with a
// line that says the change may not be on disk. The probe file's delete is
// not worth one.
TEST(FolderSyncs, EveryChangeOfANameSyncsItsFolder) {
  TempDrive drive;
  struct Case {
    const char* what;
    std::function<int()> change;
    long syncs;  // of the folder, after any of the file itself
  };
  auto prepare = [&] {
    WriteHostFile(drive.C("OLD.DAT"), "old");
    WriteHostFile(drive.C("NEW.TMP"), "new");
    std::filesystem::remove_all(drive.C("MAIL"));
    std::filesystem::remove(drive.C("MOVED.DAT"));
  };
  const Case cases[] = {
      {"rename", [] { return DosRename("NEW.TMP", "MOVED.DAT"); }, 1},
      {"replace", [] { return DosReplace("NEW.TMP", "OLD.DAT"); }, 2},  // the file, then the folder
      {"delete", [] { return DosDelete("OLD.DAT"); }, 1},
      {"folder made", [] { return DosMakeDir("MAIL"); }, 1},
      {"probe deleted", [] { return DosDelete("OLD.DAT", FolderSync::kSkip); }, 0},
  };
  for (const Case& c : cases) {
    prepare();
    dos_host::gFaultSeam = {};
    dos_host::gFaultSeam.ready = true;
    EXPECT_EQ(c.change(), 0) << c.what;
    EXPECT_EQ(dos_host::gFaultSeam.counts[dos_host::kOpSync], c.syncs) << c.what;
    if (c.syncs == 0) continue;
    prepare();
    ForgetFileRefusal();
    dos_host::gFaultSeam = {};
    dos_host::gFaultSeam.ready = true;
    dos_host::gFaultSeam.failAt = c.syncs;  // the folder's sync
    dos_host::gFaultSeam.failErrno = EIO;
    dos_host::gFaultSeam.failKindsGiven = true;
    dos_host::gFaultSeam.failKinds[dos_host::kOpSync] = true;
    EXPECT_EQ(c.change(), 101) << c.what;
    EXPECT_NE(TakeFileRefusal().find("may not be on disk: its folder could not be synced (the disk "
                                     "reported an input/output error)."),
              std::string::npos)
        << c.what;
  }
  dos_host::gFaultSeam = {};
  dos_host::gFaultSeam.ready = true;
}

TEST(Clock, TimeAndDateComeFromTheClock) {
  UseVirtualClock({2024, 6, 14, 5}, {15, 7, 30, 25});
  std::uint16_t hour, minute, second, hundredths, year, month, day, weekday;
  ClockTime(hour, minute, second, hundredths);
  ClockDate(year, month, day, weekday);
  UseRealClock();
  EXPECT_EQ(hour, 15);
  EXPECT_EQ(minute, 7);
  EXPECT_EQ(second, 30);
  EXPECT_EQ(hundredths, 25);
  EXPECT_EQ(year, 2024);
  EXPECT_EQ(month, 6);
  EXPECT_EQ(day, 14);
  EXPECT_EQ(weekday, 5);  // a Friday
}

}  // namespace
