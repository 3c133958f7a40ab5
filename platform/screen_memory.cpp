/*
 * Updates the one shared screen in memory; TeletypeWrite passes every row change to LineFeed,
 * which scrolls only on the last row.
 */
#include "platform/screen_memory.h"

ScreenMemory gScreen;

void ResetScreenMemory() {
  gScreen = ScreenMemory{};
}

void ScrollScreenUp(std::uint8_t attribute) {
  // Top to bottom, so each row is copied up before it is overwritten.
  for (int row = 1; row < ScreenMemory::kRows; ++row) {
    for (int column = 0; column < ScreenMemory::kColumns; ++column) {
      gScreen.cells[row - 1][column] = gScreen.cells[row][column];
    }
  }
  for (auto& cell : gScreen.cells[ScreenMemory::kRows - 1]) cell = ScreenCell{' ', attribute};
}

static void LineFeed(std::uint8_t attribute) {
  if (gScreen.cursorRow == ScreenMemory::kRows - 1) {
    ScrollScreenUp(attribute);
  } else {
    ++gScreen.cursorRow;
  }
}

void TeletypeWrite(std::uint8_t byte, std::uint8_t attribute) {
  switch (byte) {
    case 7:
      ++gScreen.bellsPending;
      return;
    case 8:
      if (gScreen.cursorColumn > 0) --gScreen.cursorColumn;
      return;
    case 13:
      gScreen.cursorColumn = 0;
      return;
    case 10:
      LineFeed(attribute);
      // The column stays: only 13 or a wrap returns it to 0.
      return;
    default:
      break;
  }
  gScreen.cells[gScreen.cursorRow][gScreen.cursorColumn] = ScreenCell{byte, attribute};
  // Wraps at once, so a byte stored at row 24, column 79 already scrolls the screen.
  if (++gScreen.cursorColumn == ScreenMemory::kColumns) {
    gScreen.cursorColumn = 0;
    LineFeed(attribute);
  }
}

bool CursorHidden() {
  // Start 0x2E hides the cursor; the default 14 (0x0E) shows it.
  return (gScreen.cursorStart & 0x20) != 0;
}
