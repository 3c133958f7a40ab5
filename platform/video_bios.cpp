#include "platform/video_bios.h"

#include "platform/screen_memory.h"

namespace {

constexpr std::uint16_t kEquipmentWord = 0x0020;  // initial video mode 80 x 25 colour

void SetCursorShape(const BiosRegisters& registers) {
  gScreen.cursorStart = registers.ch();
  gScreen.cursorEnd = registers.cl();
}

// Function 13h. Bell, backspace, CR and LF act as on the teletype; every other
// byte is stored. Bit 1 of AL: the string holds character and attribute pairs
// (else BL is the attribute). Bit 0: the cursor stays after the last cell.
void WriteString(const BiosRegisters& registers) {
  if (registers.bh() != 0 || registers.esbp == nullptr) return;  // page 0 only
  if (registers.dh() >= ScreenMemory::kRows || registers.dl() >= ScreenMemory::kColumns) return;
  const bool withAttributes = (registers.al() & 0x02) != 0;
  const bool moveCursor = (registers.al() & 0x01) != 0;
  const int savedColumn = gScreen.cursorColumn;
  const int savedRow = gScreen.cursorRow;
  gScreen.cursorColumn = registers.dl();
  gScreen.cursorRow = registers.dh();
  const std::uint8_t* data = registers.esbp;
  for (int i = 0; i < registers.cx; ++i) {
    std::uint8_t character = *data++;
    std::uint8_t attribute = withAttributes ? *data++ : registers.bl();
    TeletypeWrite(character, attribute);
  }
  if (!moveCursor) {
    gScreen.cursorColumn = savedColumn;
    gScreen.cursorRow = savedRow;
  }
}

}  // namespace

void VideoBios(BiosRegisters& registers) {
  switch (registers.ah()) {
    case 0x01:
      SetCursorShape(registers);
      break;
    case 0x12:
      if (registers.bl() == 0x10) registers.bx = 0x0003;  // colour display, 256K
      break;
    case 0x13:
      WriteString(registers);
      break;
    case 0x11:
      if (registers.al() == 0x30) {
        registers.cx = gScreen.fontHeight;
        registers.dx = (registers.dx & 0xFF00) | (ScreenMemory::kRows - 1);
      }
      break;
    default:
      break;
  }
}

void EquipmentList(BiosRegisters& registers) {
  registers.ax = kEquipmentWord;
}
