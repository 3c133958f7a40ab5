#include "platform/program_end.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos_handles.h"
#include "platform/keyboard.h"
#include "platform/screen_memory.h"
#include "platform/terminal.h"

namespace {

// The program's stops write through the BIOS teletype in light grey on black,
// so that the last words are readable whatever colours the screen was left in.
constexpr std::uint8_t kStopAttribute = 0x07;

void WriteStopText(const std::string& text) {
  for (char c : text) TeletypeWrite(static_cast<std::uint8_t>(c), kStopAttribute);
}

}  // namespace

void EndProgram(int exitCode) {
  TerminalFlush();
  TerminalRestore();
  std::exit(exitCode);
}

void RuntimeErrorStop(int code, const char* place) {
  // A file the DOS layer refused says why, before the stop that it caused.
  std::string refusal = TakeFileRefusal();
  if (!refusal.empty()) WriteStopText(refusal + "\r\n");
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  WriteStopText(std::string("Runtime error ") + number + " at " + place + ".\r\n");
  EndProgram(code);
}

void CtrlBreakStop() {
  KeyboardDiscardInput();
  WriteStopText("^C\r\n");
  EndProgram(255);
}
