// The real terminal behind the screen memory. Nothing above the platform layer
// writes to it: the console changes screen memory, and the changed cells are sent
// here in one write whenever the program waits (key read, pause, program end).
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "platform/screen_renderer.h"

struct TerminalState {
  bool started = false;           // TerminalStart has run
  bool held = false;              // the program has the terminal (not given back)
  bool inputIsTerminal = false;   // raw mode is set on standard input
  bool outputIsTerminal = false;  // standard output is a terminal
  bool gone = false;              // a write failed (EIO, EPIPE): nothing more is sent
  termios savedModes{};           // standard input's modes before the program took it
  TerminalModel model;            // what the terminal shows
  RenderOptions options;
  int speakerFd = -1;  // a Linux virtual console that takes KIOCSOUND, else -1
  // Bytes read from standard input at the start together with the terminal's
  // answer to the cursor style query: keys typed meanwhile, for the keyboard.
  std::string earlyInput;

  // Set by the signal handlers, and nothing else is done there.
  volatile std::sig_atomic_t breakSignal = 0;   // SIGINT, SIGTERM, SIGHUP
  volatile std::sig_atomic_t resizeSignal = 0;  // SIGWINCH
  volatile std::sig_atomic_t stopSignal = 0;    // SIGTSTP
  volatile std::sig_atomic_t resumeSignal = 0;  // SIGCONT
};

extern TerminalState gTerminal;

// Takes the terminal: raw mode, signal handlers for SIGINT, SIGTERM, SIGHUP,
// SIGWINCH, SIGTSTP and SIGCONT; SIGPIPE is ignored. Output that is not a
// terminal gets the same byte stream without any mode changes. When standard
// input and output are both a terminal, the terminal is asked for its cursor
// style, which the program's end restores, and probed for REP (both answers
// awaited for at most kCursorStyleWaitMs).
void TerminalStart();

// How long the start waits for the terminal's answers to its queries.
constexpr long long kCursorStyleWaitMs = 100;

// Sends the cells, cursor position and shape that changed since the last flush,
// in one write. The first flush clears the terminal; after a window size change
// everything is repainted. Writes nothing when TerminalStart never ran.
void TerminalFlush();

// Gives the terminal back: cooked mode, SGR 0, autowrap on, the cursor visible in
// the style the terminal said it had at the start (its default shape where it
// did not say) on the line after the program's cursor. Safe to call twice.
void TerminalRestore();

// Whether the window is too small, so that the terminal shows only the notice
// of the size needed (see RenderOptions); keys typed meanwhile count for nothing.
bool TerminalWindowTooSmall();

// Rings the terminal bell at the next flush (also used by the speaker where no
// real one exists).
void TerminalBell();

// A command takes no terminal but stops as the full-screen program does:
// SIGINT, SIGTERM and SIGHUP only set the flag below, and every wait ends at
// it (the program then ends with 255, its scratch files removed).
void CatchBreakSignals();

// True once SIGINT, SIGTERM or SIGHUP has arrived or the terminal has gone away;
// the console turns it into Ctrl-Break at its next key read or write.
bool BreakRequested();

// True when a signal is waiting for TerminalServiceSignals.
bool TerminalSignalPending();

// Acts on the signals that arrived: a stop (SIGTSTP) gives the terminal back and
// stops the process; on resuming, raw mode returns and the screen is repainted;
// a window size change reads the new size and repaints. Called wherever the program waits.
void TerminalServiceSignals();
