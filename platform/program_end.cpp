#include "platform/program_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/keyboard.h"
#include "platform/screen_memory.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

ProgramEndState gProgramEnd;

namespace {

// The runtime-error stop writes through the BIOS teletype in light grey on
// black, so that the last words are readable whatever colours the screen was
// left in.
constexpr std::uint8_t kStopAttribute = 0x07;

void WriteStopText(const std::string& text, std::uint8_t attribute) {
  for (char c : text) TeletypeWrite(static_cast<std::uint8_t>(c), attribute);
}

// What a command's shared steps wrote to the (unseen) screen before a stop:
// every row that is not blank, one message line each.
void ReportScreenText() {
  for (int row = 0; row < ScreenMemory::kRows; ++row) {
    std::string text;
    for (const ScreenCell& cell : gScreen.cells[row]) text += static_cast<char>(cell.character);
    std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    if (end == std::string::npos) continue;
    text.resize(end + 1);
    WriteStandardError("korvacfg: " + Cp437ToUtf8(text) + "\n");
  }
}

}  // namespace

bool IsHeldRefusal(int code) {
  if (code == kDosSharingViolation || code == kDosLockViolation) return true;
  return code == kDosAccessDenied && gDosHandles.lastRefusalShared;
}

void EndProgram(int exitCode) {
  if (gProgramEnd.command) {
    ReportScreenText();
    std::exit(exitCode);
  }
  TerminalFlush();
  TerminalRestore();
  std::exit(exitCode);
}

namespace {

// "Runtime error NNN at PLACE.", after `reason` when there is one.
[[noreturn]] void StopSaying(int code, const char* place, const std::string& reason) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  std::string text = std::string("Runtime error ") + number + " at " + place + ".";
  if (gProgramEnd.command) {
    ReportScreenText();
    if (!reason.empty()) WriteStandardError("korvacfg: " + Cp437ToUtf8(reason) + "\n");
    // A file that another program holds is the command's own outcome.
    bool held = IsHeldRefusal(code);
    WriteStandardError(std::string("korvacfg: ") +
                       (held ? "a file is held by another program: " : "") + text + "\n");
    std::exit(held ? gProgramEnd.heldStatus : code);
  }
  if (!reason.empty()) WriteStopText(reason + "\r\n", kStopAttribute);
  WriteStopText(text + "\r\n", kStopAttribute);
  EndProgram(code);
}

// Kept from the start and given back when memory runs out, so that the stop
// itself finds the little it needs.
constexpr std::size_t kMemoryReserveSize = 64 * 1024;
void* gMemoryReserve = nullptr;

// The new handler: an allocation that fails stops here instead of throwing.
void MemoryRanOut() {
  static bool stopping = false;
  if (stopping) {  // the stop itself found no memory: the line alone
    static const char kLine[] = "korvacfg: memory ran out: Runtime error 203\n";
    ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)ignored;
    _exit(kHeapOverflow);
  }
  stopping = true;
  std::free(gMemoryReserve);
  gMemoryReserve = nullptr;
  StopSaying(kHeapOverflow, "Allocate", "Memory ran out.");
}

}  // namespace

void RuntimeErrorStop(int code, const char* place) {
  // A file the DOS layer refused says why, before the stop that it caused.
  StopSaying(code, place, TakeFileRefusal());
}

void StopWhenMemoryRunsOut() {
  if (gMemoryReserve == nullptr) gMemoryReserve = std::malloc(kMemoryReserveSize);
  std::set_new_handler(MemoryRanOut);
}

void FileFailureStop(int code) {
  if (!gProgramEnd.command) EndProgram(0);
  EndProgram(IsHeldRefusal(code) ? gProgramEnd.heldStatus : gProgramEnd.failedStatus);
}

bool IsSharingConflict(int code) {
  return code == kDosAccessDenied || code == kDosSharingViolation || code == kDosLockViolation;
}

void CtrlBreakStop(std::uint8_t attribute) {
  KeyboardDiscardInput();
  WriteStopText("^C\r\n", attribute);
  EndProgram(255);
}

void StartupStop(const std::string& message, int exitCode) {
  WriteStandardError(message + "\n");
  std::exit(exitCode);
}
