// Every way the program ends goes through here, so that the screen is flushed
// and the terminal is given back on each of them.
#pragma once

#include <cstdint>
#include <string>

// Flushes the screen, gives the terminal back and exits with `exitCode`.
[[noreturn]] void EndProgram(int exitCode);

// "Runtime error NNN at PLACE." and a line end on the screen, then the code
// becomes the exit code.
[[noreturn]] void RuntimeErrorStop(int code, const char* place);

// Ctrl-Break: the input buffer is emptied, "^C" and a line end are written in
// `attribute` (the console's current one, as every console write) and the
// program ends with exit code 255.
[[noreturn]] void CtrlBreakStop(std::uint8_t attribute);

// A stop before the screen is taken (a setting the program cannot run with):
// `message` and a line end on standard error, then the exit code.
[[noreturn]] void StartupStop(const std::string& message, int exitCode);
