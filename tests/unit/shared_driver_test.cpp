#include "files/shared_driver.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <string>

#include "platform/dos_handles.h"
#include "platform/io_result.h"
#include "tests/support/locked_range.h"
#include "tests/unit/failing_host_calls.h"
#include "tests/unit/temp_drive.h"

namespace {

// Appends `text` through the shared driver as AppendLine does, without a line end.
int AppendThroughDriver(const Str& name, const Str& text) {
  TextFile file;
  AssignShared(file, name);
  OpenTextAppend(file);
  WriteText(file, text);
  CloseText(file);
  return LastIoResult();
}

TEST(SharedDriver, AppendPositionsByteForByte) {
  TempDrive drive;
  std::string block127 = std::string(127, 'k');
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file", "", "XY"},
      {"no mark", "abc", "abcXY"},
      {"mark in the last block",
       "abc\x1A"
       "def",
       "abcXYef"},
      {"mark more than a block before the end",
       std::string(100, 'a') + "\x1A" + std::string(199, 'b'),
       std::string(100, 'a') + "\x1A" + std::string(199, 'b') + "XY"},
      {"128 bytes ending in a mark", block127 + "\x1A", block127 + "XY"},
      {"129 bytes, mark only in the first block", "\x1A" + block127 + "z",
       "\x1A" + block127 + "zXY"},
      {"first of two marks", "ab\x1A\x1A", "abXY"},
  };
  for (const Case& c : cases) {
    WriteHostFile(drive.C("LIST.DAT"), c.before);
    EXPECT_EQ(AppendThroughDriver("LIST.DAT", "XY"), 0) << c.what;
    EXPECT_EQ(ReadHostFile(drive.C("LIST.DAT")), c.after) << c.what;
  }
}

TEST(SharedDriver, AppendToAMissingFileCreatesIt) {
  TempDrive drive;
  EXPECT_EQ(AppendThroughDriver("MAIL.DAT", "line\r\n"), 0);
  EXPECT_EQ(ReadHostFile(drive.C("MAIL.DAT")), "line\r\n");
  EXPECT_EQ(AppendThroughDriver("NODIR\\MAIL.DAT", "line"), 3);
}

TEST(SharedDriver, ReadingAMissingFileGives2AndLeavesItClosed) {
  TempDrive drive;
  TextFile file;
  AssignShared(file, "NONE.DAT");
  OpenTextRead(file);
  EXPECT_EQ(LastIoResult(), 2);
  EXPECT_EQ(file.mode, TextMode::kClosed);
  EXPECT_EQ(gSharedDriver.sharedError, 2);
}

TEST(SharedDriver, LongNamesAreNotCut) {
  TempDrive drive;
  std::string dir(70, 'd');
  std::filesystem::create_directory(drive.C(dir));
  Str name = Str(dir) + "\\" + Str(std::string(100, 'f'));
  EXPECT_EQ(AppendThroughDriver(name, "x"), 0);
  EXPECT_EQ(ReadHostFile(drive.C(dir + "/" + std::string(100, 'f'))), "x");
}

TEST(SharedDriver, ShareModeTableOnDos3AndDos2) {
  struct Case {
    std::uint8_t kind, dos3, dos2;
  } cases[] = {{ShareReadDenyWrite, 0x20, 0x00},
               {ShareWriteDenyAll, 0x11, 0x01},
               {ShareReadWrite, 0x02, 0x02},
               {ShareReadDenyNone, 0x40, 0x00},
               {ShareWriteDenyNone, 0x41, 0x01}};
  for (const Case& c : cases) {
    SetShareMode(c.kind);
    EXPECT_EQ(OpenMode(), c.dos3);
    gDosHandles.versionMajor = 2;
    SetShareMode(c.kind);
    EXPECT_EQ(OpenMode(), c.dos2);
    gDosHandles.versionMajor = 5;
  }
  SetShareMode(ShareReadDenyNone);
  SetShareMode(5);  // unknown kinds change nothing
  EXPECT_EQ(OpenMode(), 0x40);
  SetShareMode(ShareReadWrite);
}

TEST(SharedDriver, OpenModeIsReadWriteAfterEveryOpenAndClose) {
  TempDrive drive;
  TextFile file;
  AssignShared(file, "NONE.DAT");
  SetShareMode(ShareReadDenyWrite);
  OpenTextRead(file);  // fails
  EXPECT_EQ(OpenMode(), 0x02);
  LastIoResult();
  WriteHostFile(drive.C("A.DAT"), "a");
  AssignShared(file, "A.DAT");
  OpenTextRead(file);
  EXPECT_EQ(OpenMode(), 0x02);
  SetShareMode(ShareWriteDenyAll);
  CloseText(file);
  EXPECT_EQ(OpenMode(), 0x02);
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(SharedDriver, AppendRespectsAnotherHandlesShareMode) {
  TempDrive drive;
  WriteHostFile(drive.C("IGM1.DAT"), "game line\r\n");
  int handle = -1;
  ASSERT_EQ(DosOpen("IGM1.DAT", 0x20, handle), 0);  // the game reads, denies writing
  // The open is refused, and so is the create that follows it: nothing is emptied.
  EXPECT_EQ(AppendThroughDriver("IGM1.DAT", "entry\r\n"), 32);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(drive.C("IGM1.DAT")), "game line\r\n");
}

TEST(SharedDriver, AFailingWriteIsReportedNotSwallowed) {
  TempDrive drive;
  FailingHostCalls fullDisk(dos_host::kOpWrite, ENOSPC);  // every write refused
  EXPECT_EQ(AppendThroughDriver("FULL.DAT", "entry\r\n"), 101);
  TextFile file;
  AssignShared(file, "FULL.DAT");
  OpenTextAppend(file);
  WriteText(file, Str(std::string(200, 'x')));  // the first 128 go out at once
  EXPECT_EQ(LastIoResult(), 101);
  CloseText(file);
  LastIoResult();
}

TEST(SharedDriver, AShortWriteAtTheFileSizeLimitIsReported) {
  TempDrive drive;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = AppendThroughDriver("BIG.DAT", Str(std::string(150, 'x')));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(code, 101);
  // Whole or not at all: the 100 bytes that fitted are taken back.
  EXPECT_EQ(ReadHostFile(drive.C("BIG.DAT")), "");
  EXPECT_NE(TakeFileRefusal().find("not changed: the file has reached the host's file-size limit"),
            std::string::npos);
}

// The fault seam fails the `at`th call among `kinds` with `error`, `times`
// calls in a row (0: every later one), for the life of the object.
class SeamFaults {
 public:
  SeamFaults(std::initializer_list<dos_host::OpKind> kinds, long at, long times, int error,
             bool shortWrite = false) {
    Reset();
    dos_host::gFaultSeam.failAt = at;
    dos_host::gFaultSeam.failTimes = times;
    dos_host::gFaultSeam.failErrno = error;
    dos_host::gFaultSeam.failShort = shortWrite;
    dos_host::gFaultSeam.failKindsGiven = true;
    for (dos_host::OpKind kind : kinds) dos_host::gFaultSeam.failKinds[kind] = true;
  }
  ~SeamFaults() { Reset(); }
  SeamFaults(const SeamFaults&) = delete;
  SeamFaults& operator=(const SeamFaults&) = delete;

 private:
  static void Reset() {
    dos_host::gFaultSeam = {};
    dos_host::gFaultSeam.ready = true;
  }
};

// An append that fails part-way is undone on its handle: the file is byte for
// byte as it was (the ^Z and the bytes behind it that the append wrote over put
// back), or, where even that cannot be written, its text as it was; the line
// says why and what became of the file.
TEST(SharedDriver, AFailedAppendIsUndone) {
  TempDrive drive;
  const std::string withMark = "line one\r\n\x1aold tail";  // the append starts at the ^Z
  const std::string plain = "a\r\nb\r\n";
  struct Case {
    const char* what;
    std::string before;
    std::initializer_list<dos_host::OpKind> kinds;
    long at, times;
    int error;
    bool shortWrite;
    std::string after;
    const char* line;
  };
  using dos_host::kOpDataSync;
  using dos_host::kOpTruncate;
  using dos_host::kOpWrite;
  const Case cases[] = {
      {"second piece refused",
       withMark,
       {kOpWrite},
       2,
       1,
       ENOSPC,
       false,
       withMark,
       "not changed: the disk is full."},
      {"size limit in the first piece",
       plain,
       {kOpWrite},
       1,
       1,
       EFBIG,
       false,
       plain,
       "not changed: the file has reached the host's file-size limit."},
      {"disk stays full: the ^Z cannot go back",
       withMark,
       {kOpWrite},
       1,
       0,
       ENOSPC,
       true,
       "line one\r\n",
       "not changed but for its end mark: the disk is full."},
      {"sync fails",
       withMark,
       {kOpDataSync},
       1,
       1,
       EIO,
       false,
       withMark,
       "may not be on disk: it could not be synced (the disk reported an input/output error)."},
      {"the cut back fails too",
       plain,
       {kOpWrite, kOpTruncate},
       1,
       0,
       EDQUOT,
       false,
       "",
       "may be damaged: the disk quota is used up, and the append could not be undone."},
  };
  for (const Case& c : cases) {
    WriteHostFile(drive.C("LIST.DAT"), c.before);
    ForgetFileRefusal();
    int code;
    {
      SeamFaults faults(c.kinds, c.at, c.times, c.error, c.shortWrite);
      code = AppendThroughDriver("LIST.DAT", Str(std::string(150, 'x')));
    }
    EXPECT_EQ(code, 101) << c.what;
    if (!c.after.empty()) {
      EXPECT_EQ(ReadHostFile(drive.C("LIST.DAT")), c.after) << c.what;
    }
    std::string line = TakeFileRefusal();
    EXPECT_EQ(line, std::string("File LIST.DAT ") + c.line) << c.what;
  }
}

// A successful append is synced once before its close reports it; the undo
// state does not outlive it, so the next plain write through the driver is
// not taken for a failed append.
TEST(SharedDriver, AnAppendIsSyncedBeforeItsCloseReportsIt) {
  TempDrive drive;
  WriteHostFile(drive.C("LIST.DAT"), "a\r\n");
  SeamFaults counting({}, 0, 0, 0);
  EXPECT_EQ(AppendThroughDriver("LIST.DAT", "b\r\n"), 0);
  EXPECT_EQ(dos_host::gFaultSeam.counts[dos_host::kOpDataSync], 1);
  EXPECT_EQ(ReadHostFile(drive.C("LIST.DAT")), "a\r\nb\r\n");
  EXPECT_EQ(gSharedDriver.append.handle, -1);
}

}  // namespace

TEST(SharedDriver, AnAppendIntoALockedRecordIsRefusedWithNothingWritten) {
  const std::string list(300, 'g');  // blocks at 0, 128 and 256
  struct Case {
    off_t start, length;
    int expected;
    const char* what;
  } cases[] = {
      {260, 10, 5, "the last block, which the append reads"},
      {300, 50, 5, "where the append writes"},
      {0, 100, 0, "the first block, which the append does not touch"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    WriteHostFile(drive.C("IGM1.DAT"), list);
    LockedRange game(drive.C("IGM1.DAT"), c.start, c.length);
    ASSERT_TRUE(game.Locked());
    EXPECT_EQ(AppendThroughDriver("IGM1.DAT", "entry\r\n"), c.expected) << c.what;
    EXPECT_EQ(ReadHostFile(drive.C("IGM1.DAT")), c.expected == 0 ? list + "entry\r\n" : list)
        << c.what;
  }
}
