// The real terminal behind the screen memory. Nothing above the platform layer
// writes to it: the console changes screen memory, and the changed cells are sent
// here in one write whenever the program waits (key read, pause, program end).
#pragma once

#include <cstdint>

// Takes the terminal: raw mode, signal handlers for SIGINT, SIGTERM, SIGHUP,
// SIGWINCH (and SIGTSTP/SIGCONT). Output that is not a terminal gets the same
// byte stream without any mode changes.
void TerminalStart();

// Sends the cells, cursor position and shape that changed since the last flush,
// in one write. The first flush clears the terminal; after a window size change
// everything is repainted.
void TerminalFlush();

// Gives the terminal back: cooked mode, SGR 0, autowrap on, the cursor visible in
// its default shape on the line after the program's cursor. Safe to call twice.
void TerminalRestore();

// Rings the terminal bell (also used by the speaker where no real one exists).
void TerminalBell();

// True once SIGINT, SIGTERM or SIGHUP has arrived; the console turns it into
// Ctrl-Break at its next key read or write.
bool BreakRequested();
