// Record locks as DOS honours them: a read or write that touches a byte another
// handle has locked is refused whole with 5, and nothing is transferred.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/dos_handles.h"
#include "tests/support/locked_range.h"
#include "tests/unit/failing_host_calls.h"
#include "tests/unit/temp_drive.h"

namespace {

const std::string kHoldfile = std::string(KORVACFG_BUILD_DIR) + "/holdfile";

class RecordLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(drive_.C("REC.DAT"), std::string(200, 'r'));
    gDosHandles.lastRefusalShared = false;
  }
  // Another open file description of the file locks `length` bytes from `start`.
  void LockElsewhere(off_t start, off_t length, short type = F_WRLCK) {
    other_.emplace(drive_.C("REC.DAT"), start, length, type);
    ASSERT_TRUE(other_->Locked());
  }

  // Opens the file for reading and writing (deny none) at `position`.
  int OpenAt(std::uint32_t position) {
    int handle = -1;
    EXPECT_EQ(DosOpen(Str(path_), kAccessReadWrite | kShareDenyNone, handle), 0);
    std::uint32_t at = 0;
    EXPECT_EQ(DosSeek(handle, static_cast<std::int32_t>(position), kSeekFromStart, at), 0);
    return handle;
  }

  std::uint32_t Position(int handle) {
    std::uint32_t at = 0;
    DosSeek(handle, 0, kSeekFromCurrent, at);
    return at;
  }

  TempDrive drive_;
  const std::string path_ = "C:\\REC.DAT";
  std::optional<LockedRange> other_;
};

struct RangeCase {
  std::uint32_t position, count;
  int expected;
};

TEST_F(RecordLocks, ATransferTouchingALockedByteIsRefusedWhole) {
  LockElsewhere(100, 10);  // bytes 100 to 109
  const RangeCase cases[] = {
      {90, 10, 0},   // ends right before the record
      {90, 11, 5},   // its last byte is the record's first
      {105, 2, 5},   // inside it
      {109, 50, 5},  // starts on its last byte
      {50, 150, 5},  // covers it whole
      {110, 50, 0},  // starts right after it
      {100, 0, 0},   // nothing to transfer
  };
  for (const RangeCase& c : cases) {
    int handle = OpenAt(c.position);
    char buffer[200];
    std::uint32_t got = 99;
    EXPECT_EQ(DosRead(handle, buffer, c.count, got), c.expected) << "read at " << c.position;
    if (c.expected != 0) {
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(Position(handle), c.position);  // nothing read: the position stays
    }
    DosSeek(handle, static_cast<std::int32_t>(c.position), kSeekFromStart, got);
    std::string bytes(c.count, 'w');
    EXPECT_EQ(DosWrite(handle, bytes.data(), c.count), c.expected) << "write at " << c.position;
    if (c.expected != 0) {
      EXPECT_EQ(Position(handle), c.position);
    }
    DosClose(handle);
    WriteHostFile(drive_.C("REC.DAT"), std::string(200, 'r'));
  }
}

TEST_F(RecordLocks, ARefusedWriteLeavesTheFileAndIsMarkedAsHeld) {
  LockElsewhere(0, 1, F_RDLCK);  // a read-only handle's lock refuses as well
  int handle = OpenAt(0);
  EXPECT_EQ(DosWrite(handle, "xyz", 3), 5);
  EXPECT_TRUE(gDosHandles.lastRefusalShared);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(drive_.C("REC.DAT")), std::string(200, 'r'));
}

TEST_F(RecordLocks, AnotherProcessesLockHoldsUntilItLetsGo) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(kHoldfile.c_str(), "holdfile", "--lock", "20:5", "0x42", "0.5", path_.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  char answer[16] = {};
  ASSERT_GT(read(out[0], answer, sizeof answer - 1), 0);
  EXPECT_STREQ(answer, "held\n");
  int handle = OpenAt(18);
  char buffer[8];
  std::uint32_t got = 0;
  EXPECT_EQ(DosRead(handle, buffer, 4, got), 5);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_EQ(DosRead(handle, buffer, 4, got), 0);  // the holder has ended
  EXPECT_EQ(got, 4u);
  DosClose(handle);
}

// The share bytes at 2^32 and above are not records: a read that reaches them
// (a position near the end of DOS's 32-bit range) is not refused for them.
TEST_F(RecordLocks, TheShareBytesAreNeverTakenForRecords) {
  LockElsewhere((off_t{1} << 32) + 1, 1, F_RDLCK);  // another handle's share-mode open
  int handle = OpenAt(0xFFFFFFF0u);
  char buffer[64];
  std::uint32_t got = 99;
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u);  // past the end of the file
  DosClose(handle);
  other_.reset();
  LockElsewhere(0xFFFFFFF8u, 1);  // a record just below 2^32 is still seen
  handle = OpenAt(0xFFFFFFF0u);
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, got), 5);
  DosClose(handle);
}

TEST_F(RecordLocks, AFileSystemWithoutLockTestsReadsOnAndAFailingTestRefuses) {
  LockElsewhere(0, 10);
  struct Case {
    int error;
    int expected;
  } cases[] = {{EINVAL, 0}, {ENOLCK, 0}, {EOPNOTSUPP, 0}, {EIO, 5}};
  for (const Case& c : cases) {
    int handle = OpenAt(0);
    FailingHostCalls noLocks(dos_host::kOpLock, c.error);
    char buffer[4];
    std::uint32_t got = 0;
    EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, got), c.expected) << "errno " << c.error;
    DosClose(handle);
  }
}

}  // namespace
