/*
 * Fits the text cursor's scan lines to the display adapter in use. The underline and block shapes
 * ask for the character height, which depends on the adapter kind and so on the EGA probe. Hiding
 * the cursor needs none of these.
 */
#include "console/cursor_shape.h"

#include "platform/video_bios.h"

namespace {

constexpr std::uint16_t kEgaInfoQuery = 0x0010;  // BH = 0, BL = 10h

// Interrupt 10h, AH = 12h, BL = 10h: the EGA information call; BX comes back.
std::uint16_t AskEgaInformation() {
  BiosRegisters registers;
  registers.ax = 0x1200;
  registers.bx = kEgaInfoQuery;
  VideoBios(registers);
  return registers.bx;
}

void SetCursorLines(std::uint8_t start, std::uint8_t end) {
  BiosRegisters registers;
  registers.ax = 0x0100;
  registers.cx = static_cast<std::uint16_t>(start << 8 | end);
  VideoBios(registers);
}

}  // namespace

bool EgaPresent() {
  // A BIOS without this call leaves BX as it was sent, so an unchanged 0010h means no EGA.
  return AskEgaInformation() != kEgaInfoQuery;
}

std::uint8_t AdapterKind() {
  if (EgaPresent()) return (AskEgaInformation() >> 8) == 0 ? 3 : 2;
  BiosRegisters registers;
  EquipmentList(registers);
  // Bits 4 and 5 hold the start-up video mode: 30h gives 3, monochrome; other values count as
  // colour.
  const int initialMode = (registers.al() & 0x30) >> 4;
  return initialMode == 3 ? 0 : 1;
}

std::uint16_t CharHeight() {
  switch (AdapterKind()) {
    case 0:
      return 14;
    case 1:
      return 8;
    default: {
      BiosRegisters registers;
      registers.ax = 0x1130;
      registers.bx = 0x0000;
      VideoBios(registers);
      return registers.cx;
    }
  }
}

void HideCursor() {
  BiosRegisters registers;
  registers.ax = 0x0100;
  registers.cx = 0x2000;  // bit 5 of the start line: no cursor
  VideoBios(registers);
}

void UnderlineCursor() {
  // Lines count from 0: height 14 gives 12 and 13, packed into CX as 0C0Dh.
  const auto start = static_cast<std::uint8_t>(CharHeight() - 2);
  const auto end = static_cast<std::uint8_t>(CharHeight() - 1);
  SetCursorLines(start, end);
}

void BlockCursor() {
  SetCursorLines(1, static_cast<std::uint8_t>(CharHeight() - 1));
}
