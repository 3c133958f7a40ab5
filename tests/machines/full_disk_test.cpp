// A full disk through the real program: the game's folder on a small tmpfs
// filled to the last page, and an install whose entry needs a page more. It
// stops with the runtime error of a failed write and a line that says the
// disk is full; the list is byte for byte as it was (also where the append
// began on a ^Z that it wrote over), no scratch file is left, and once there
// is room again the same install puts exactly one entry in. Mounting a tmpfs
// needs root: without it the test shows as not run.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"

namespace {

using e2e::CommandOptions;
using e2e::CommandResult;
using e2e::ReadFileBytes;

constexpr std::size_t kPage = 4096;

class FullDisk : public e2e::DialogueTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::filesystem::create_directories(GameDir());
    ASSERT_EQ(mount("tmpfs", GameDir().c_str(), "tmpfs", 0, "size=64k"), 0) << errno;
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(GameDir().c_str(), MNT_DETACH);
  }

  // Fills the rest of the tmpfs with a file of its own.
  void FillUp() {
    FILE* filler = std::fopen((GameDir() + "/FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::string page(kPage, 'f');
    std::setvbuf(filler, nullptr, _IONBF, 0);
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
    }
    std::fclose(filler);
  }

  CommandResult Install(int planet) {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = {"install", "--planet", std::to_string(planet), "--game", GameDir()};
    options.workingDirectory = DoorDir();
    options.environment = {{"KORVACFG_TEST_CLOCK", "virtual"}};
    return e2e::RunCommand(options);
  }

  std::string ReadOr(const std::string& path) const {
    std::string bytes;
    return ReadFileBytes(path, bytes) ? bytes : "<none>";
  }

  bool mounted_ = false;
};

TEST_F(FullDisk, TheInstallStopsAndTheListIsAsItWas) {
  // Lists of exactly one page, so that the entry needs a new one.
  const std::string line = "Other module|" + std::string(1285, 'x') + "\r\n";  // 1300 bytes
  std::string plain;
  while (plain.size() + line.size() <= kPage) plain += line;
  plain += std::string(kPage - plain.size() - 2, 'y') + "\r\n";
  std::string withMark = plain.substr(0, kPage - 8) + "\r\n\x1a" + "tail.";
  ASSERT_EQ(plain.size(), kPage);
  ASSERT_EQ(withMark.size(), kPage);
  MakeGame({"--planets", "3", "--no-settings", "--raw", "1=" + plain, "--raw", "2=" + withMark});
  FillUp();
  struct Case {
    int planet;
    std::string list;
  };
  for (const Case& c : {Case{1, plain}, Case{2, withMark}}) {
    std::string name = "IGM" + std::to_string(c.planet) + ".DAT";
    CommandResult run = Install(c.planet);
    EXPECT_EQ(run.code, 101) << name << "\n" << run.Describe();
    EXPECT_NE(run.err.find(name + " not changed: the disk is full."), std::string::npos)
        << run.Describe();
    EXPECT_NE(run.err.find("Runtime error 101 at"), std::string::npos) << run.Describe();
    EXPECT_EQ(ReadOr(MailFile(name)), c.list) << name;
  }
  // A new list on the full disk: its scratch copy cannot be written, and
  // neither it nor a list is left.
  CommandResult fresh = Install(3);
  EXPECT_EQ(fresh.code, 101) << fresh.Describe();
  EXPECT_NE(fresh.err.find("not written: the disk is full."), std::string::npos)
      << fresh.Describe();
  EXPECT_EQ(ReadOr(MailFile("IGM3.DAT")), "<none>");
  EXPECT_EQ(ReadOr(MailFile("IGM3.BAK")), "<none>");

  // With room again, the install adds exactly its one line.
  std::filesystem::remove(GameDir() + "/FILLER");
  CommandResult again = Install(2);
  EXPECT_EQ(again.code, 0) << again.Describe();
  EXPECT_EQ(ReadOr(MailFile("IGM2.DAT")),
            withMark.substr(0, kPage - 6) + Entry() + "\r\n");  // over the ^Z and its tail
}

}  // namespace
