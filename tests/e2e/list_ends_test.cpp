// Lists as a cut-short write or another program leaves them, through the real
// program: a torn end reported, mended by an install and dropped by a
// removal; giant lists read in bounded memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"

namespace e2e {
namespace {

const std::string kOther = "OTHER|A *\r\n";

class ListEndsTest : public DialogueTest {
 protected:
  // Planets 1 to 3, no module flags but planet 3's seven.
  void SetUp() override {
    MakeGame({"--planets", "3", "--name", "1=Earth", "--name", "2=Marisol", "--name", "3=Verdance",
              "--flags", "3=7", "--no-settings"});
    ASSERT_TRUE(WriteFileBytes(DoorDir() + "/KORVA.EXE", "MZ"));
  }

  CommandResult Run(std::vector<std::string> arguments) {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = std::move(arguments);
    options.arguments.insert(options.arguments.end(), {"--game", GameDir()});
    options.workingDirectory = DoorDir();
    options.environment.emplace_back("KORVACFG_TEST_CLOCK", "virtual");
    return RunCommand(options);
  }

  // The list's bytes; a list of more than 20 MB only by its size, so that a
  // giant list is never read into the test.
  std::string List(int planet) const {
    struct stat info;
    const std::string path = MailFile("IGM" + std::to_string(planet) + ".DAT");
    if (stat(path.c_str(), &info) == 0 && info.st_size > 20 * 1000 * 1000) {
      return "<" + std::to_string(info.st_size) + " bytes>";
    }
    std::string bytes;
    return ReadFileBytes(MailFile("IGM" + std::to_string(planet) + ".DAT"), bytes) ? bytes
                                                                                   : "<none>";
  }
  void PutList(int planet, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(MailFile("IGM" + std::to_string(planet) + ".DAT"), bytes));
  }
};

TEST_F(ListEndsTest, StatusAndCheckReportATornEnd) {
  PutList(1, kOther + Entry().substr(0, 12));
  PutList(2, kOther + std::string(61, '\0'));
  CommandResult status = Run({"status"});
  ASSERT_EQ(status.code, 0) << status.Describe();
  // The torn ends count for nothing: one module each, not installed.
  EXPECT_EQ(status.out,
            "1\tEarth\t1\t-\ttorn end\n2\tMarisol\t1\t-\ttorn end\n3\tVerdance\t0\t-\n");
  CommandResult json = Run({"status", "--json"});
  EXPECT_NE(json.out.find("\"number\": 1, \"name\": \"Earth\", \"modules\": 1, \"installed\": "
                          "false, \"deleted\": false, \"torn_end\": true}"),
            std::string::npos)
      << json.Describe();

  PutList(3, "A\r\n" + std::string(4, '\0') + "\r\nB\r\n");
  CommandResult check = Run({"check"});
  EXPECT_EQ(check.code, 1) << check.Describe();
  for (const char* line : {"MAIL\\IGM1.DAT: a torn end of 12 bytes after its last line",
                           "MAIL\\IGM2.DAT: a torn end of 61 bytes after its last line",
                           "MAIL\\IGM3.DAT: 1 line of NUL bytes only"}) {
    EXPECT_NE(check.out.find("warning\tmodule list\t"), std::string::npos) << check.Describe();
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.Describe();
  }
  // Status and check change nothing.
  EXPECT_EQ(List(1), kOther + Entry().substr(0, 12));
  EXPECT_EQ(List(2), kOther + std::string(61, '\0'));
}

TEST_F(ListEndsTest, InstallCutsTheTornEndOffThenAppends) {
  PutList(1, kOther + Entry().substr(0, 30) + std::string(5, '\0'));
  CommandResult install = Run({"install", "--planet", "1"});
  ASSERT_EQ(install.code, 0) << install.Describe();
  EXPECT_EQ(List(1), kOther + Entry() + "\r\n");
  // A prefix written over a ^Z: the text and the ^Z's block go together.
  PutList(2, kOther + Entry().substr(0, 4) + "\x1a\x1a");
  ASSERT_EQ(Run({"install", "--planet", "2"}).code, 0);
  EXPECT_EQ(List(2), kOther + Entry() + "\r\n");
  EXPECT_EQ(Run({"status"}).out,
            "1\tEarth\t2\tinstalled\n2\tMarisol\t2\tinstalled\n3\tVerdance\t0\t-\n");
}

TEST_F(ListEndsTest, EightModuleLimitDoesNotCountATornEnd) {
  // Seven flags and no line but a torn end: room for the eighth.
  PutList(3, std::string(20, '\0'));
  CommandResult install = Run({"install", "--planet", "3"});
  ASSERT_EQ(install.code, 0) << install.Describe();
  EXPECT_EQ(List(3), Entry() + "\r\n");
  // Seven flags and one line: full, torn end or not, and the list is left alone.
  const std::string full = kOther + Entry().substr(0, 3);
  PutList(3, full);
  CommandResult refused = Run({"install", "--planet", "3"});
  EXPECT_EQ(refused.code, 22) << refused.Describe();
  EXPECT_EQ(List(3), full);
}

TEST_F(ListEndsTest, RemovalDropsTheTornEndAndDeletesAListLeftEmpty) {
  PutList(1, kOther + Entry() + "\r\n" + Entry().substr(0, 20));
  CommandResult removal = Run({"uninstall", "--planet", "1"});
  ASSERT_EQ(removal.code, 0) << removal.Describe();
  EXPECT_EQ(removal.out, "removed 1 copy from planet 1 (Earth)\n");
  EXPECT_EQ(List(1), kOther);
  // The entry and a torn end and nothing else: no list is left.
  PutList(2, Entry() + "\r\n" + std::string(8, '\0'));
  ASSERT_EQ(Run({"uninstall", "--planet", "2"}).code, 0);
  EXPECT_EQ(List(2), "<none>");
  EXPECT_FALSE(FileExists(MailFile("IGM2.BAK")));
  // A torn end alone is not the module: nothing removed, and no list left.
  PutList(2, std::string(8, '\0'));
  EXPECT_EQ(Run({"uninstall", "--planet", "2"}).code, 21);
  EXPECT_EQ(List(2), "<none>");
}

// ---- Giant lists ----------------------------------------------------------

// The peak resident memory the program may take for any list.
constexpr long kMemoryBoundKiB = 16 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class GiantListTest : public ListEndsTest {
 protected:
  // A wait4 peak counts the forking test process's size too, so the lists
  // are written in pieces and never held here. Under the sanitizers, whose
  // shadow memory fills any process, the bound is over a run on a small list.
  void SetUp() override {
    ListEndsTest::SetUp();
    if (HasFatalFailure()) return;
    if (kSanitized) KeepNoFreedBlocks();
    PutList(2, kOther);
    CommandResult small = Run({"status"});
    ASSERT_EQ(small.code, 0) << small.Describe();
    allowedKiB_ = kSanitized ? small.maxResidentKiB + kMemoryBoundKiB : kMemoryBoundKiB;
  }

  void TearDown() override {
    if (kSanitized) {
      if (savedAsanOptions_.empty()) {
        unsetenv("ASAN_OPTIONS");
      } else {
        setenv("ASAN_OPTIONS", savedAsanOptions_.c_str(), 1);
      }
    }
    ListEndsTest::TearDown();
  }

  // AddressSanitizer keeps freed blocks back (its quarantine) to catch their
  // later use, so a program that reads a giant list piece by piece grows by
  // what it freed. The bound is on the program's memory: the programs these
  // tests start keep none back.
  void KeepNoFreedBlocks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    savedAsanOptions_ = options != nullptr ? options : "";
    const std::string none = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    setenv("ASAN_OPTIONS",
           (savedAsanOptions_.empty() ? none : savedAsanOptions_ + ":" + none).c_str(), 1);
  }

  void ExpectBounded(const CommandResult& result, const char* what) {
    EXPECT_GT(result.maxResidentKiB, 0) << what;
    EXPECT_LE(result.maxResidentKiB, allowedKiB_) << what << "\n" << result.Describe();
  }

  // `pieces` times `piece`, then `tail`, written a piece at a time.
  void WriteLargeList(int planet, const std::string& piece, long pieces, const std::string& tail) {
    int fd = open(MailFile("IGM" + std::to_string(planet) + ".DAT").c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC, 0664);
    ASSERT_GE(fd, 0);
    for (long i = 0; i < pieces; ++i) {
      ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ASSERT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    close(fd);
  }

  long allowedKiB_ = 0;
  std::string savedAsanOptions_;
};

TEST_F(GiantListTest, SparseGigabyteWithoutLineEndIsATornEndInBoundedMemory) {
  const std::string list = MailFile("IGM1.DAT");
  int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1L << 30), 0);
  close(fd);

  CommandResult status = Run({"status"});
  ASSERT_EQ(status.code, 0) << status.Describe();
  EXPECT_EQ(status.out.substr(0, status.out.find('\n')), "1\tEarth\t0\t-\ttorn end");
  ExpectBounded(status, "status");

  CommandResult removal = Run({"uninstall", "--planet", "1"});
  EXPECT_EQ(removal.code, 21) << removal.Describe();
  ExpectBounded(removal, "uninstall");
  EXPECT_EQ(List(1), "<none>");  // nothing but the torn end: no list left

  ASSERT_EQ(ftruncate(fd = open(list.c_str(), O_WRONLY | O_CREAT, 0664), 1L << 30), 0);
  close(fd);
  CommandResult install = Run({"install", "--planet", "1"});
  EXPECT_EQ(install.code, 0) << install.Describe();
  ExpectBounded(install, "install");
  EXPECT_EQ(List(1), Entry() + "\r\n");
}

TEST_F(GiantListTest, HundredMegabyteListIsReadAndCopiedInBoundedMemory) {
  const std::string line = "OTHER|" + std::string(90, 'x') + " *\r\n";  // 100 bytes
  WriteLargeList(1, line, 1000 * 1000, Entry() + "\r\n");

  CommandResult status = Run({"status"});
  ASSERT_EQ(status.code, 0) << status.Describe();
  EXPECT_EQ(status.out.substr(0, status.out.find('\n')), "1\tEarth\t1000001\tinstalled");
  ExpectBounded(status, "status");

  CommandResult removal = Run({"uninstall", "--planet", "1"});
  EXPECT_EQ(removal.code, 0) << removal.Describe();
  ExpectBounded(removal, "uninstall");
  CommandResult install = Run({"install", "--planet", "1"});
  EXPECT_EQ(install.code, 22) << install.Describe();  // a million modules
  ExpectBounded(install, "install");

  // Every other line kept, byte for byte.
  int fd = open(MailFile("IGM1.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string piece(line.size(), '\0');
  long lines = 0;
  while (read(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size())) {
    ASSERT_EQ(piece, line) << "line " << lines;
    ++lines;
  }
  close(fd);
  EXPECT_EQ(lines, 1000 * 1000);
}

TEST_F(GiantListTest, TenMegabyteLineIsKeptWholeByARemoval) {
  const std::string piece(1000, 'L');
  WriteLargeList(1, piece, 10 * 1000, "\r\n" + Entry() + "\r\nOTHER|B *");
  CommandResult removal = Run({"uninstall", "--planet", "1"});
  ASSERT_EQ(removal.code, 0) << removal.Describe();
  ExpectBounded(removal, "uninstall");
  std::string bytes = List(1);
  ASSERT_EQ(bytes.size(), 10u * 1000 * 1000 + 2 + 11);
  EXPECT_EQ(bytes.find_first_not_of('L'), 10u * 1000 * 1000);
  EXPECT_EQ(bytes.substr(10u * 1000 * 1000), "\r\nOTHER|B *\r\n");
}

}  // namespace
}  // namespace e2e
