// The real dosemu2 and KORVACFG's DOS layer see each other's share modes
// through dosemu2's lock folders under /tmp: a file the game holds is refused
// here as DOS refuses it, and a file held here is refused to the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos_handles.h"
#include "tests/machines/game_node.h"

namespace emulators {
namespace {

class Dosemu2Share : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_EMULATOR(Emulator::kDosemu2);
    std::filesystem::create_directories(scratch_ / "c");
    ASSERT_TRUE(e2e::WriteFileBytes(HostFile(), "data"));
  }

  std::string HostFile() const { return scratch_ / "c/SHARE.DAT"; }
  Str DosFile() const { return Str(HostFile()); }

  bool ReportHas(const GameNode& node, const std::string& wanted) const {
    for (const std::string& line : node.Report()) {
      if (line == wanted) return true;
    }
    return false;
  }

  e2e::ScratchDir scratch_;
};

TEST_F(Dosemu2Share, AFileTheGameHoldsIsRefusedHere) {
  GameNode node(Emulator::kDosemu2, scratch_ / "c", scratch_ / "home");
  ASSERT_TRUE(node.Start("NC:\\SHARE.DAT;\nO20 W1 C\n"));  // read, deny write
  ASSERT_TRUE(node.WaitForLine("W 1")) << node.Describe();
  ASSERT_TRUE(ReportHas(node, "O 20 0000")) << node.Describe();
  int handle = -1;
  EXPECT_EQ(DosOpen(DosFile(), 0x42, handle), 5);  // a writer is denied
  EXPECT_TRUE(gDosHandles.lastRefusalShared);
  EXPECT_EQ(DosOpen(DosFile(), 0x02, handle), 32);  // a compatibility open too
  EXPECT_EQ(DosDelete(DosFile()), 5);
  EXPECT_EQ(DosRename(DosFile(), Str(scratch_ / "c/OTHER.DAT")), 5);
  ASSERT_EQ(DosOpen(DosFile(), 0x40, handle), 0);  // a reader is not
  DosClose(handle);
  node.Go('1');
  EXPECT_TRUE(node.Finish()) << node.Describe();
  ASSERT_EQ(DosOpen(DosFile(), 0x12, handle), 0);  // the game let go
  DosClose(handle);
}

TEST_F(Dosemu2Share, AFileHeldHereIsRefusedToTheGame) {
  GameNode node(Emulator::kDosemu2, scratch_ / "c", scratch_ / "home");
  ASSERT_TRUE(node.Start("NC:\\SHARE.DAT;\nW1 T42 T40 T02 W2 T42\n"));
  ASSERT_TRUE(node.WaitForLine("W 1")) << node.Describe();
  int handle = -1;
  ASSERT_EQ(DosOpen(DosFile(), 0x20, handle), 0);  // read, deny write
  node.Go('1');
  ASSERT_TRUE(node.WaitForLine("W 2")) << node.Describe();
  EXPECT_TRUE(ReportHas(node, "T 42 0020")) << node.Describe();  // dosemu2 answers 32
  EXPECT_TRUE(ReportHas(node, "T 40 0000")) << node.Describe();
  EXPECT_TRUE(ReportHas(node, "T 02 0020")) << node.Describe();
  DosClose(handle);
  node.Go('2');
  ASSERT_TRUE(node.WaitForLine("E")) << node.Describe();
  EXPECT_TRUE(ReportHas(node, "T 42 0000")) << "closed here, the game may write\n"
                                            << node.Describe();
  EXPECT_TRUE(node.Finish()) << node.Describe();
}

}  // namespace
}  // namespace emulators
