// The PC video BIOS (interrupt 10h) and the equipment list (interrupt 11h),
// answered from the screen memory as a VGA would (its font height is kept there).
#pragma once

#include <cstdint>

struct BiosRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  const std::uint8_t* esbp = nullptr;  // ES:BP, the string of function 13h

  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t bh() const { return bx >> 8; }
  std::uint8_t bl() const { return bx & 0xFF; }
  std::uint8_t ch() const { return cx >> 8; }
  std::uint8_t cl() const { return cx & 0xFF; }
  std::uint8_t dh() const { return dx >> 8; }
  std::uint8_t dl() const { return dx & 0xFF; }
};

// Supported: 01h set cursor shape (CH start incl. bit 5 hide, CL end), 13h write
// string (AL 0-3, BH page 0, CX count, DH row, DL column, ES:BP data),
// 12h with BL = 10h (EGA information: BH 0 colour, BL 3 memory), 1130h (font
// information: CX the font height, DL 24). Unknown functions leave the registers unchanged.
void VideoBios(BiosRegisters& registers);

// Interrupt 11h: AX = the equipment word (initial video mode 80 x 25 colour).
void EquipmentList(BiosRegisters& registers);
