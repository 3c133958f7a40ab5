#include "platform/program_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen_memory.h"
#include "platform/terminal.h"

namespace {

// The runtime-error stop writes through the BIOS teletype in light grey on
// black, so that the last words are readable whatever colours the screen was
// left in.
constexpr std::uint8_t kStopAttribute = 0x07;

void WriteStopText(const std::string& text, std::uint8_t attribute) {
  for (char c : text) TeletypeWrite(static_cast<std::uint8_t>(c), attribute);
}

}  // namespace

void EndProgram(int exitCode) {
  TerminalFlush();
  TerminalRestore();
  std::exit(exitCode);
}

void RuntimeErrorStop(int code, const char* place) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  WriteStopText(std::string("Runtime error ") + number + " at " + place + ".\r\n", kStopAttribute);
  EndProgram(code);
}

void CtrlBreakStop(std::uint8_t attribute) {
  KeyboardDiscardInput();
  WriteStopText("^C\r\n", attribute);
  EndProgram(255);
}

void StartupStop(const std::string& message, int exitCode) {
  const std::string line = message + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  std::exit(exitCode);
}
