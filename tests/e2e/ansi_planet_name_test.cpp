// Planet names may carry ANSI colour sequences; the install dialogue shows them
// in those colours, and the dialogue's own colour codes take over after them.
#include "tests/e2e/dialogue_fixture.h"

namespace e2e {
namespace {

constexpr int kLightRed = 0x0C;
constexpr int kLightBlue = 0x09;

TEST_F(DialogueTest, PlanetNameInAnsiColoursOnThePlanetScreen) {
  MakeGame({"--name", "1=\x1b[1;31mRed\x1b[0m"});
  Start();
  OpenDialogue("i");
  Expect("Install to planet #1?  (Red)");
  Ready();

  int row = 0;
  for (int r = 1; r <= 25 && row == 0; ++r) {
    if (term_.RowText(r).starts_with("  Install to planet #1?  (Red)")) row = r;
  }
  ASSERT_NE(row, 0) << term_.Describe();
  const int open = 26;  // "  Install to planet #1?  (" is 26 columns wide
  EXPECT_EQ(PcAttribute(term_.CellAt(open, row)) & 0x0F, kLightBlue);
  for (int column = open + 1; column <= open + 3; ++column) {
    EXPECT_EQ(PcAttribute(term_.CellAt(column, row)) & 0x0F, kLightRed) << "column " << column;
  }
  EXPECT_EQ(PcAttribute(term_.CellAt(open + 4, row)) & 0x0F, kLightBlue) << "closing bracket";
}

TEST_F(DialogueTest, EscapeWithoutBracketInANameIsShownNotSwallowed) {
  MakeGame({"--name", "1=A\x1bZB"});
  Start();
  OpenDialogue("i");
  Expect("Install to planet #1?  (A");
  Ready();
  std::string screen = term_.ScreenText();
  // The escape itself shows as the PC's left-arrow glyph, and both letters stay.
  EXPECT_NE(screen.find("(A\u2190ZB)"), std::string::npos) << term_.Describe();
}

}  // namespace
}  // namespace e2e
