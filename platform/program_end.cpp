#include "platform/program_end.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/keyboard.h"
#include "platform/screen_memory.h"
#include "platform/terminal.h"

namespace {

// The program's stops write through the BIOS teletype in light grey on black,
// so that the last words are readable whatever colours the screen was left in.
constexpr std::uint8_t kStopAttribute = 0x07;

void WriteStopText(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    TeletypeWrite(static_cast<std::uint8_t>(*p), kStopAttribute);
  }
}

}  // namespace

void EndProgram(int exitCode) {
  TerminalFlush();
  TerminalRestore();
  std::exit(exitCode);
}

void RuntimeErrorStop(int code, const char* place) {
  char line[128];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\r\n", code, place);
  WriteStopText(line);
  EndProgram(code);
}

void CtrlBreakStop() {
  KeyboardDiscardInput();
  WriteStopText("^C\r\n");
  EndProgram(255);
}
