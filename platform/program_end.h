// Every way the program ends goes through here, so that the screen is flushed
// and the terminal is given back on each of them.
#pragma once

#include <cstdint>
#include <string>

// A command-line run has no screen: its stops say what they would have shown
// on standard error, and the program's own stops after a file failure end with
// the command's statuses instead of 0. Set once, before a command starts.
struct ProgramEndState {
  bool command = false;
  int heldStatus = 0;    // the failure was a sharing conflict: another program holds the file
  int failedStatus = 0;  // any other failure that the program reports itself
};

extern ProgramEndState gProgramEnd;

// Flushes the screen, gives the terminal back and exits with `exitCode`. In a
// command, the text that the screen received is written to standard error.
[[noreturn]] void EndProgram(int exitCode);

// "Runtime error NNN at PLACE." and a line end on the screen (standard error in
// a command), then the code becomes the exit code.
[[noreturn]] void RuntimeErrorStop(int code, const char* place);

// From here on an allocation that fails throws nothing: it is the runtime-error
// stop for a heap overflow (203) at "Allocate", after a line that says memory
// ran out. Called first thing in main.
void StopWhenMemoryRunsOut();

// The program's own stop after a file failure whose message has been shown:
// exit code 0, or in a command the held or the failed status by `code`.
[[noreturn]] void FileFailureStop(int code);

// Whether the failure `code` is another program's hold on a file, which a
// command reports with its held status ("retry later") instead of its own.
// This is the one rule: a sharing violation (32) or lock violation (33) is a
// hold; an access denied (5) is one only when the DOS layer marked the refusal
// that gave it with gDosHandles.lastRefusalShared (a share mode, a record
// lock, an emulator's lock folder or the installers' lock held by another
// program). A 5 for permissions, a link or a file refused by the host's
// rules is not marked, and keeps its own code.
bool IsHeldRefusal(int code);

// Whether a DOS code is what a sharing conflict gives (access denied 5, sharing
// violation 32, lock violation 33).
bool IsSharingConflict(int code);

// Ctrl-Break: the input buffer is emptied, "^C" and a line end are written in
// `attribute` (the console's current one, as every console write) and the
// program ends with exit code 255.
[[noreturn]] void CtrlBreakStop(std::uint8_t attribute);

// A stop before the screen is taken (a setting the program cannot run with):
// `message` and a line end on standard error, then the exit code.
[[noreturn]] void StartupStop(const std::string& message, int exitCode);
