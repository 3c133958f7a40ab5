// File sharing between two real processes: tools/holdfile holds the file in one
// DOS open mode while this process tries another.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_handles.h"
#include "tests/support/dos_share_table.h"
#include "tests/support/dosbox_x_mark.h"
#include "tests/unit/temp_drive.h"

namespace {

// The tests run this helper from the build directory, so it must be built first. If it can't be
// executed, the child exits with 127 and the answer stays empty, which fails the check on it.
const std::string kHoldfile = std::string(KORVACFG_BUILD_DIR) + "/holdfile";

// A holdfile process; its first line of output says whether it got the file.
struct Holder {
  pid_t pid = -1;
  int output = -1;
  std::string answer;
};

// Blocks until a newline or end of output, so on return the holder has reported its outcome or
// died. It closes the pipe, so call it once per holder.
void ReadAnswer(Holder& holder) {
  char c;
  while (read(holder.output, &c, 1) == 1 && c != '\n') holder.answer += c;
  close(holder.output);
}

Holder LaunchHolder(unsigned mode, const char* seconds, const std::string& dosPath) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  Holder holder;
  holder.pid = fork();
  if (holder.pid == 0) {
    // Descriptor 1 becomes the child's only write end, so the pipe ends when the child does.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::string modeText = std::to_string(mode);
    execl(kHoldfile.c_str(), "holdfile", modeText.c_str(), seconds, dosPath.c_str(), nullptr);
    // _exit skips the exit handlers and stdio buffers copied from the test process by fork.
    _exit(127);
  }
  // While this copy of the write end stayed open, ReadAnswer would wait forever on a child that
  // died without printing a newline.
  close(out[1]);
  holder.output = out[0];
  return holder;
}

Holder StartHolder(unsigned mode, const char* seconds, const std::string& dosPath) {
  Holder holder = LaunchHolder(mode, seconds, dosPath);
  ReadAnswer(holder);
  return holder;
}

// Waiting after the signal matters: the next open must not run while the old holder may still have
// the file.
void StopHolder(Holder& holder) {
  kill(holder.pid, SIGTERM);
  int status = 0;
  waitpid(holder.pid, &status, 0);
}

// Gives the holder's own exit code, or -1 if a signal ended it. It sends no signal, so it suits
// holders with a short hold time.
int WaitHolder(Holder& holder) {
  int status = 0;
  waitpid(holder.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes a successful open at once, so that one probe leaves no claim to disturb the next. Returns
// 0 or the DOS error code.
int TryOpen(const Str& path, std::uint8_t mode) {
  int handle = -1;
  int code = DosOpen(path, mode, handle);
  if (code == 0) DosClose(handle);
  return code;
}

using share_table::kCompatibilityOpens;
using share_table::kShareModeOpens;
using share_table::SecondOpenResult;

class ShareModes : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile(drive_.C("SHARE.DAT"), "data"); }
  TempDrive drive_;
  const std::string path_ = "C:\\SHARE.DAT";
};

TEST_F(ShareModes, ShareModeOpensFollowTheDosTable) {
  for (std::uint8_t first : kShareModeOpens) {
    // The 30 seconds only need to outlast the inner loop; StopHolder ends the holder earlier.
    Holder holder = StartHolder(first, "30", path_);
    ASSERT_EQ(holder.answer, "held") << "first open " << int(first);
    for (std::uint8_t second : kShareModeOpens) {
      EXPECT_EQ(TryOpen(Str(path_), second), SecondOpenResult(first, second))
          << std::hex << "first 0x" << int(first) << ", second 0x" << int(second);
    }
    StopHolder(holder);
  }
}

TEST_F(ShareModes, CompatibilityOpensCoexistOnlyWithEachOther) {
  for (std::uint8_t first : kCompatibilityOpens) {
    Holder holder = StartHolder(first, "30", path_);
    ASSERT_EQ(holder.answer, "held");
    for (std::uint8_t second : kCompatibilityOpens) EXPECT_EQ(TryOpen(Str(path_), second), 0);
    // A share-mode open after a compatibility open: access denied.
    for (std::uint8_t second : kShareModeOpens) EXPECT_EQ(TryOpen(Str(path_), second), 5);
    StopHolder(holder);
  }
  for (std::uint8_t first : kShareModeOpens) {
    Holder holder = StartHolder(first, "30", path_);
    ASSERT_EQ(holder.answer, "held");
    // A compatibility open after a share-mode open: sharing violation.
    for (std::uint8_t second : kCompatibilityOpens) EXPECT_EQ(TryOpen(Str(path_), second), 32);
    int handle = -1;
    // Creating counts as a compatibility open here, so it gets 32 rather than 5.
    EXPECT_EQ(DosCreate(Str(path_), handle), 32);
    StopHolder(holder);
  }
  EXPECT_EQ(ReadHostFile(drive_.C("SHARE.DAT")), "data");  // no refused create emptied it
}

TEST_F(ShareModes, HoldfileReportsRefusalsWithTheDosCode) {
  int handle = -1;
  ASSERT_EQ(DosOpen(Str(path_), 0x20, handle), 0);  // read, deny write
  // The high digit is the sharing mode and the low digit the access: 0x41 denies nothing but
  // writes, which the 0x20 open forbids, hence 5. Mode 0x02 has sharing digit 0, compatibility,
  // hence 32. Mode 0x40 only reads, so it is admitted.
  Holder writer = StartHolder(0x41, "0", path_);
  EXPECT_EQ(writer.answer, "refused 5");
  EXPECT_EQ(WaitHolder(writer), 5);
  Holder compatible = StartHolder(0x02, "0", path_);
  EXPECT_EQ(compatible.answer, "refused 32");
  EXPECT_EQ(WaitHolder(compatible), 32);
  Holder reader = StartHolder(0x40, "0", path_);
  EXPECT_EQ(reader.answer, "held");
  EXPECT_EQ(WaitHolder(reader), 0);
  DosClose(handle);
  Holder missing = StartHolder(0x40, "0", "C:\\NONE.DAT");
  EXPECT_EQ(missing.answer, "refused 2");
  EXPECT_EQ(WaitHolder(missing), 2);
}

// Both opens belong to this process, a case the tests with a holder don't reach.
TEST_F(ShareModes, HandlesOfOneProcessShareLikeTwoProcesses) {
  int first = -1;
  ASSERT_EQ(DosOpen(Str(path_), 0x12, first), 0);  // read/write, deny all
  EXPECT_EQ(TryOpen(Str(path_), 0x40), 5);
  DosClose(first);
  EXPECT_EQ(TryOpen(Str(path_), 0x40), 0);  // closing gives the claims back
}

TEST_F(ShareModes, DeleteAndRenameOfAFileHeldOpenAreRefused) {
  // Mode 0x40 denies nothing to others, yet being open is enough to block delete, rename and
  // replace.
  Holder holder = StartHolder(0x40, "30", path_);
  ASSERT_EQ(holder.answer, "held");
  EXPECT_EQ(DosDelete(Str(path_)), 5);
  EXPECT_EQ(DosRename(Str(path_), "C:\\OTHER.DAT"), 5);
  EXPECT_EQ(DosReplace(Str(path_), "C:\\OTHER.DAT"), 5);
  StopHolder(holder);
  Holder compatible = StartHolder(0x00, "30", path_);
  ASSERT_EQ(compatible.answer, "held");
  EXPECT_EQ(DosDelete(Str(path_)), 5);
  StopHolder(compatible);
  // With both holders gone the same rename succeeds, so the earlier refusals came from the open
  // file.
  EXPECT_EQ(DosRename(Str(path_), "C:\\OTHER.DAT"), 0);
  EXPECT_EQ(DosDelete("C:\\OTHER.DAT"), 0);
  EXPECT_FALSE(HostFileExists(drive_.C("OTHER.DAT")));
}

TEST_F(ShareModes, RacingExclusiveOpensAreNeverBothAdmitted) {
  for (int round = 0; round < 5; ++round) {
    std::vector<Holder> holders;
    // All six start before any answer is read; StartHolder would wait for each in turn and remove
    // the race.
    for (int i = 0; i < 6; ++i) holders.push_back(LaunchHolder(0x12, "0.3", path_));
    int held = 0;
    for (Holder& holder : holders) {
      ReadAnswer(holder);
      held += holder.answer == "held";
      WaitHolder(holder);
    }
    // Zero winners also pass: the rule is only that two exclusive opens never coexist.
    EXPECT_LE(held, 1);
  }
}

}  // namespace

namespace {

// A read lock is DOSBox-X's deny-write open that reads, a write lock its
// deny-read open that writes: every open is then refused as DOS refuses it
// after such an open (read, deny write: 0x20; write, deny read: 0x31).
TEST_F(ShareModes, ADosboxXMarkIsReadWithItsMeaning) {
  struct Case {
    short type;
    std::uint8_t meaning;
  } cases[] = {{F_RDLCK, 0x20}, {F_WRLCK, 0x31}};
  for (const Case& c : cases) {
    DosboxXMark mark(drive_.C("SHARE.DAT"), c.type);
    ASSERT_TRUE(mark.Held());
    for (const auto& opens :
         {std::vector<std::uint8_t>(std::begin(kCompatibilityOpens), std::end(kCompatibilityOpens)),
          std::vector<std::uint8_t>(std::begin(kShareModeOpens), std::end(kShareModeOpens))}) {
      for (std::uint8_t second : opens) {
        // The mark stands in for the first open, so the expected code comes from the same table:
        // under F_RDLCK, open 0x41 is compared with SecondOpenResult(0x20, 0x41).
        EXPECT_EQ(TryOpen(Str(path_), second), SecondOpenResult(c.meaning, second))
            << std::hex << "lock type " << c.type << ", open 0x" << int(second);
      }
    }
    EXPECT_EQ(DosDelete(Str(path_)), 5);  // it is held open
  }
}

}  // namespace
