// The PC's text-mode video memory: 80 x 25 cells of character and attribute,
// the hardware cursor and its shape. Every console write and every video BIOS
// call changes only this memory; the terminal is brought up to date from it
// when the program waits (see terminal.h). Tests read it directly.
#pragma once

#include <cstdint>

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

struct ScreenMemory {
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ScreenCell cells[kRows][kColumns];
  int cursorColumn = 0;  // 0-based, 0..79
  int cursorRow = 0;     // 0-based, 0..24
  // Cursor shape as the video BIOS keeps it: start and end scan line; bit 5 of
  // the start line hides the cursor.
  std::uint8_t cursorStart = 14;
  std::uint8_t cursorEnd = 15;
  // Scan lines per character of the loaded font, as the video BIOS reports it.
  std::uint8_t fontHeight = 16;
  // Bells written since the last flush (byte 7); the terminal rings them.
  int bellsPending = 0;
};

extern ScreenMemory gScreen;

// All cells blank in attribute 07, cursor home, default cursor shape.
void ResetScreenMemory();

// The BIOS teletype: 7 rings, 8 moves left (not past column 1, erasing nothing),
// 13 goes to column 1, 10 goes down one row; any other byte is stored at the
// cursor in `attribute` and the cursor moves on, wrapping after column 80.
// Going down from the last row scrolls up and blanks the new row in `attribute`.
void TeletypeWrite(std::uint8_t byte, std::uint8_t attribute);

// Scrolls the whole screen up one row; the new bottom row is spaces in `attribute`.
void ScrollScreenUp(std::uint8_t attribute);

bool CursorHidden();
