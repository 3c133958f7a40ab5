#include "console/console_services.h"

#include "platform/clock.h"
#include "platform/io_result.h"
#include "platform/keyboard.h"
#include "platform/pc_keys.h"
#include "platform/program_end.h"
#include "platform/screen_memory.h"
#include "platform/speaker.h"
#include "platform/terminal.h"

ConsoleState gConsole;

namespace {

// Ctrl-Break (a stop signal, or Ctrl-C typed meanwhile) and a pending failure
// both take effect at the next console write.
void BeforeConsoleWrite(const char* place) {
  if (BreakRequested() || KeyboardBreakTyped()) CtrlBreakStop(gConsole.textAttribute);
  CheckIo(place);
}

}  // namespace

void InitConsole() {
  TerminalStart();
  // The attribute under the cursor, blink cleared; a fresh screen is light grey on black.
  gConsole.textAttribute = gScreen.cells[gScreen.cursorRow][gScreen.cursorColumn].attribute & 0x7F;
  gConsole.scanCodeNext = false;
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > ScreenMemory::kColumns) return;
  if (row < 1 || row > ScreenMemory::kRows) return;
  gScreen.cursorColumn = column - 1;
  gScreen.cursorRow = row - 1;
}

int CursorColumn() {
  return gScreen.cursorColumn + 1;
}
int CursorRow() {
  return gScreen.cursorRow + 1;
}
std::uint8_t CurrentAttribute() {
  return gConsole.textAttribute;
}

void SetForeground(std::uint8_t colour) {
  std::uint8_t background = gConsole.textAttribute & 0x70;
  std::uint8_t blink = colour >= 16 ? 0x80 : 0x00;
  gConsole.textAttribute = background | blink | (colour & 0x0F);
}

void SetBackground(std::uint8_t colour) {
  gConsole.textAttribute = (gConsole.textAttribute & 0x8F) | ((colour & 0x07) << 4);
}

void ClearScreen() {
  for (auto& row : gScreen.cells) {
    for (auto& cell : row) cell = ScreenCell{' ', gConsole.textAttribute};
  }
  gScreen.cursorColumn = 0;
  gScreen.cursorRow = 0;
}

void ClearToLineEnd() {
  for (int column = gScreen.cursorColumn; column < ScreenMemory::kColumns; ++column) {
    gScreen.cells[gScreen.cursorRow][column] = ScreenCell{' ', gConsole.textAttribute};
  }
}

void PutChar(char c) {
  BeforeConsoleWrite("PutChar");
  TeletypeWrite(static_cast<std::uint8_t>(c), gConsole.textAttribute);
}

void PutText(const Str& text) {
  BeforeConsoleWrite("PutText");
  for (std::size_t i = 0; i < text.size(); ++i) {
    TeletypeWrite(text.byte(i), gConsole.textAttribute);
  }
}

void PutLine() {
  BeforeConsoleWrite("PutLine");
  TeletypeWrite(13, gConsole.textAttribute);
  TeletypeWrite(10, gConsole.textAttribute);
}

std::uint8_t ReadKeyCode() {
  if (BreakRequested()) CtrlBreakStop(gConsole.textAttribute);
  int code = KeyboardRead();
  if (code < 0) CtrlBreakStop(gConsole.textAttribute);  // end of input or a stop signal
  if (!gConsole.scanCodeNext && code == pc_key::kCtrlBreak) CtrlBreakStop(gConsole.textAttribute);
  gConsole.scanCodeNext = !gConsole.scanCodeNext && code == pc_key::kExtended;
  return static_cast<std::uint8_t>(code);
}

// A wait is a console operation too: Ctrl-Break during it ends the program
// when it is over, before the program goes on with its files.
void Pause(unsigned milliseconds) {
  if (milliseconds == 0) return;
  TerminalFlush();
  SleepMilliseconds(milliseconds);
  if (BreakRequested() || KeyboardBreakTyped()) CtrlBreakStop(gConsole.textAttribute);
}

void StartTone(unsigned hertz) {
  if (hertz < 19) return;
  SpeakerOn(1193181 / hertz);
}

void StopTone() {
  SpeakerOff();
}
