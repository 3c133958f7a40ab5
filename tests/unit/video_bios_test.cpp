// The video BIOS calls answered from screen memory.
#include "platform/video_bios.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

class VideoBios13 : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }

  // Function 13h with the string `data` at row, column (0-based).
  void WriteString(std::uint8_t mode, const std::vector<std::uint8_t>& data, int cells, int row,
                   int column, std::uint8_t attribute = 0, std::uint8_t page = 0) {
    BiosRegisters registers;
    // AH holds the function number and AL the mode: bit 0 moves the cursor along with the text,
    // bit 1 says that the data holds an attribute after each character.
    registers.ax = 0x1300 | mode;
    registers.bx = static_cast<std::uint16_t>(page << 8 | attribute);
    // CX counts characters, not bytes, so pairs need twice as many bytes in `data`.
    registers.cx = static_cast<std::uint16_t>(cells);
    registers.dx = static_cast<std::uint16_t>(row << 8 | column);
    registers.esbp = data.data();
    VideoBios(registers);
  }
};

TEST_F(VideoBios13, PairsOfCharacterAndAttributeWithTheCursorAfterThem) {
  WriteString(3, {'A', 0x1E, 'B', 0x03, 0xDB, 0x0E}, 3, 2, 5);
  // The call counts rows and columns from 0 and the helpers from 1, so row 2, column 5 is read
  // back as row 3, columns 6 to 8. The cursor fields count from 0 again: 5 + 3 gives 8.
  EXPECT_EQ(ScreenRowText(3).substr(5, 3), "AB\xDB");
  EXPECT_EQ(ScreenAttribute(6, 3), 0x1E);
  EXPECT_EQ(ScreenAttribute(7, 3), 0x03);
  EXPECT_EQ(ScreenAttribute(8, 3), 0x0E);
  EXPECT_EQ(gScreen.cursorRow, 2);
  EXPECT_EQ(gScreen.cursorColumn, 8);
}

TEST_F(VideoBios13, CursorStaysWhereItWasWithoutBitZero) {
  gScreen.cursorColumn = 40;
  gScreen.cursorRow = 20;
  WriteString(2, {'x', 0x4F}, 1, 0, 0);
  EXPECT_EQ(ScreenRowText(1)[0], 'x');
  EXPECT_EQ(ScreenAttribute(1, 1), 0x4F);
  EXPECT_EQ(gScreen.cursorColumn, 40);
  EXPECT_EQ(gScreen.cursorRow, 20);
}

TEST_F(VideoBios13, CharactersOnlyTakeTheAttributeFromBl) {
  WriteString(1, {'h', 'i'}, 2, 0, 78, 0x2A);
  // Columns 78 and 79 are the last two of the row, so writing the second character pushes the
  // cursor onto the next row.
  EXPECT_EQ(ScreenRowText(1).substr(78), "hi");
  EXPECT_EQ(ScreenAttribute(80, 1), 0x2A);
  EXPECT_EQ(gScreen.cursorRow, 1);  // wrapped after column 80
  EXPECT_EQ(gScreen.cursorColumn, 0);
}

TEST_F(VideoBios13, WrapsAtColumn80AndScrollsAtRow25) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 3; ++i) data.insert(data.end(), {static_cast<std::uint8_t>('a' + i), 0x1F});
  // A mark in the top row, which only a scroll can remove.
  gScreen.cells[0][0] = {'T', 0x07};
  WriteString(3, data, 3, 24, 79);
  EXPECT_EQ(ScreenRowText(1)[0], ' ');  // the top row scrolled away
  // The first character fills the last cell of the screen; the scroll then lifts it from row 25 to
  // row 24, and the other two start the new bottom row.
  EXPECT_EQ(ScreenRowText(24)[79], 'a');
  EXPECT_EQ(ScreenRowText(25).substr(0, 2), "bc");
}

TEST_F(VideoBios13, BellBackspaceReturnAndLineFeedAreCarriedOut) {
  // The control characters count among the 8 cells and bring an attribute byte like the others.
  // Backspace steps back onto the b, which c then overwrites, and return with line feed puts d at
  // the start of row 2.
  WriteString(3, {'a', 0x07, 'b', 0x07, 8, 0x07, 'c', 0x07, 13, 0x07, 10, 0x07, 'd', 0x07, 7, 0x07},
              8, 0, 0);
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "ac ");
  EXPECT_EQ(ScreenRowText(2)[0], 'd');
  EXPECT_EQ(gScreen.bellsPending, 1);
}

TEST_F(VideoBios13, OtherPagesAndPlacesOffTheScreenAreIgnored) {
  // Page 1, then row 25 and column 80, each the first value past the valid range.
  WriteString(3, {'p', 0x07}, 1, 0, 0, 0, 1);
  WriteString(3, {'q', 0x07}, 1, 25, 0);
  WriteString(3, {'r', 0x07}, 1, 0, 80);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
}

TEST(VideoBios, CursorShape) {
  ResetConsoleForTest();
  BiosRegisters registers;
  registers.ax = 0x0100;
  // CH is the first scan line of the cursor and CL the last.
  registers.cx = 0x0107;
  VideoBios(registers);
  EXPECT_EQ(gScreen.cursorStart, 1);
  EXPECT_EQ(gScreen.cursorEnd, 7);
}

TEST(VideoBios, InformationCalls) {
  ResetConsoleForTest();
  BiosRegisters ega;
  ega.ax = 0x1200;
  // BL = 10h picks the EGA information call among the functions under AH = 12h.
  ega.bx = 0x0010;
  VideoBios(ega);
  EXPECT_EQ(ega.bh(), 0);  // colour display
  EXPECT_EQ(ega.bl(), 3);  // 256K

  BiosRegisters font;
  font.ax = 0x1130;
  VideoBios(font);
  EXPECT_EQ(font.cx, 16);
  // DL gives the number of rows less one, so 24 stands for 25 rows.
  EXPECT_EQ(font.dl(), 24);

  BiosRegisters unknown;
  unknown.ax = 0x4F00;
  unknown.bx = 0x1234;
  unknown.cx = 0x5678;
  VideoBios(unknown);
  // A function that is not answered must leave the registers as they were.
  EXPECT_EQ(unknown.ax, 0x4F00);
  EXPECT_EQ(unknown.bx, 0x1234);
  EXPECT_EQ(unknown.cx, 0x5678);

  BiosRegisters equipment;
  EquipmentList(equipment);
  // Bits 4 and 5 of the equipment word hold the initial video mode.
  EXPECT_EQ((equipment.al() & 0x30) >> 4, 2);  // 80 x 25 colour
}

}  // namespace
