// Turns the screen memory into the bytes that bring a terminal up to date. A
// pure function: it is given what the terminal shows now (the model), returns
// the bytes to send and updates the model to what the terminal will show.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_memory.h"

constexpr int kScreenColumns = ScreenMemory::kColumns;
constexpr int kScreenRows = ScreenMemory::kRows;

enum class CursorForm : std::int8_t { kUnknown, kUnderline, kBlock };

// What the terminal shows, as far as the program has told it.
struct TerminalModel {
  // False before the first flush and after anything that may have changed the
  // terminal behind the program's back (a resize, a stop and resume): the next
  // render clears the terminal and draws every cell.
  bool known = false;
  // A blank cell here (space, byte 0 or 255) may carry another foreground than
  // the screen memory's: a blank shows only its background and blink.
  ScreenCell cells[ScreenMemory::kRows][ScreenMemory::kColumns];
  // Where the terminal's cursor stands, 0-based; a column of kColumns means
  // "somewhere in this row" (after a glyph in the last column), from where
  // only moves that do not depend on the column are made.
  int cursorColumn = 0;
  int cursorRow = 0;
  int attribute = -1;  // the PC attribute the current SGR state shows; -1 unknown
  CursorForm form = CursorForm::kUnknown;
  int visible = -1;  // DECTCEM state: 1 shown, 0 hidden, -1 unknown
  // The screen row shown on the terminal's first row: 1 while a window of 24
  // rows shows rows 2-25, else 0. Rows and cursor rows here are screen rows.
  int viewTop = 0;
  // The terminal shows only the notice that the window is too small, in
  // this many rows.
  bool sizeNotice = false;
  int noticeRows = 0;
};

struct RenderOptions {
  // The Linux console takes its own cursor shape sequences (CSI ? N c).
  bool linuxConsole = false;
  // The terminal erases (ED, EL, ECH) in the current background colour, so a
  // run of blank cells may be erased instead of written space by space.
  bool erasesInBackground = false;
  // The terminal repeats the character just written (REP, CSI n b), so a run
  // of cells alike may be sent as one glyph and a count.
  bool repeats = false;
  // The terminal repeats only glyphs of one byte in UTF-8 (tmux 3.3).
  bool repeatsAscii = false;
  // The window's size. 25 rows or more show the whole screen; 24 rows show
  // rows 1-24, or rows 2-25 while the cursor is on row 25; fewer than 24 rows
  // or 80 columns show only a notice of the size needed. 0 is unknown and
  // counts as large enough (as does output that is not a terminal).
  int windowColumns = kScreenColumns;
  int windowRows = kScreenRows;
  // The cursor style (DECSCUSR) the terminal had before the program, given
  // back at its end; -1 when the terminal did not say, for its default.
  int savedCursorStyle = -1;
};

// The smallest window the program's dialogues work in.
constexpr int kSmallestWindowColumns = 80;
constexpr int kSmallestWindowRows = 24;

// Whether the window is too small for the screen (only the size notice shows).
bool WindowTooSmall(const RenderOptions& options);

// The bytes that make the terminal show `screen`, then its pending bells.
std::string RenderScreen(const ScreenMemory& screen, TerminalModel& model,
                         const RenderOptions& options);

// The bytes that give the terminal back: SGR 0, autowrap on, the cursor visible
// (shown unless the model says it is) in the style it had (or its default
// shape) at column 1 of the line after the
// program's cursor (or after the size notice). Afterwards the model is unknown
// again.
std::string RenderRestore(const ScreenMemory& screen, TerminalModel& model,
                          const RenderOptions& options);

// The cursor form a BIOS shape stands for: a start line at or past end - 1 is
// an underline, anything taller a block.
CursorForm CursorFormOf(std::uint8_t start, std::uint8_t end);

// Whether the terminal that TERM names erases in the current background
// colour. Told from the name alone, as no terminal database is read: the
// xterm, tmux, rxvt and VTE families, the Linux console, alacritty, kitty,
// foot and st do; GNU screen, unknown names and no name are taken not to.
bool ErasesInBackground(const char* term);
