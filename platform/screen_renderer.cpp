#include "platform/screen_renderer.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kRows = ScreenMemory::kRows;
constexpr int kColumns = ScreenMemory::kColumns;
constexpr int kMostBellsPerFlush = 8;

constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0x70;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kShownBits = kBackgroundBits | kBlinkBit;  // all that a blank shows

// ---------------------------------------------------------------------------
// Colours

// The PC numbers its colours blue = 1, green = 2, red = 4; ANSI has red = 1, blue = 4.
int AnsiColour(int pcColour) {
  return (pcColour & 1) << 2 | (pcColour & 2) | (pcColour & 4) >> 2;
}

void AppendNumber(int n, std::string& out) {
  out += std::to_string(n);
}

void AppendSgrParameter(int n, std::string& out) {
  if (out.back() != '[') out += ';';
  AppendNumber(n, out);
}

// One SGR that changes only what differs between the two attributes; from an
// unknown state it resets first and sets everything.
void AppendAttributeChange(int from, std::uint8_t to, std::string& out) {
  out += "\x1b[";
  const bool unknown = from < 0;
  if (unknown) out += '0';
  const int foreground = to & kForegroundBits;
  if (unknown || (from & kForegroundBits) != foreground) {
    AppendSgrParameter((foreground < 8 ? 30 : 90) + AnsiColour(foreground & 7), out);
  }
  const int background = (to & kBackgroundBits) >> 4;
  if (unknown || (from & kBackgroundBits) >> 4 != background) {
    AppendSgrParameter(40 + AnsiColour(background), out);
  }
  const bool blink = (to & kBlinkBit) != 0;
  if (unknown ? blink : ((from & kBlinkBit) != 0) != blink) {
    AppendSgrParameter(blink ? 5 : 25, out);
  }
  out += 'm';
}

// ---------------------------------------------------------------------------
// Cells

// A space, byte 0 and byte 255 draw nothing: only their background and blink show.
bool IsBlank(const ScreenCell& cell) {
  return cell.character == ' ' || cell.character == 0x00 || cell.character == 0xFF;
}

// Cells the operator cannot tell apart.
bool LooksSame(const ScreenCell& a, const ScreenCell& b) {
  if (IsBlank(a) && IsBlank(b)) return (a.attribute & kShownBits) == (b.attribute & kShownBits);
  return a == b;
}

// A cell that an erase leaves behind: erased cells never blink.
bool IsErasable(const ScreenCell& cell) {
  return IsBlank(cell) && (cell.attribute & kBlinkBit) == 0;
}

// Whether the terminal would show `cell` again if its glyph were written now.
bool ShowsInCurrentColours(const ScreenCell& cell, int attribute) {
  if (attribute < 0) return false;
  if (IsBlank(cell)) return (cell.attribute & kShownBits) == (attribute & kShownBits);
  return cell.attribute == attribute;
}

// The attribute to draw or erase a blank of `wanted` in: its background and
// blink, with the foreground the terminal already has, since it does not show.
std::uint8_t BlankAttribute(int current, std::uint8_t wanted) {
  if (current < 0) return wanted;
  return static_cast<std::uint8_t>((current & kForegroundBits) | (wanted & kShownBits));
}

// ---------------------------------------------------------------------------
// Cursor motion. Each move takes the cheapest of the ways that are right
// whatever the terminal's settings: no bare line feed (an output translation
// may turn it into CR LF), never a line feed from the bottom row (it would
// scroll), no relative column move from an unknown column.

// CSI n F, leaving out n when it is 1 (the default of every sequence used here).
std::string Csi(int n, char final) {
  std::string out = "\x1b[";
  if (n != 1) AppendNumber(n, out);
  out += final;
  return out;
}

// CUP, leaving out a row or column of 1.
std::string AbsoluteMove(int column, int row) {
  std::string out = "\x1b[";
  if (row > 0) AppendNumber(row + 1, out);
  if (column > 0) {
    out += ';';
    AppendNumber(column + 1, out);
  }
  out += 'H';
  return out;
}

void KeepShorter(std::string candidate, std::string& best) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// `first` then `then`, as one candidate.
void KeepShorter(std::string_view first, const std::string& then, std::string& best) {
  std::string candidate(first);
  candidate += then;
  KeepShorter(std::move(candidate), best);
}

// From column `from` to `to` >= `from` (both known): CUF, or the cells in between
// written again where the terminal shows them right in its current colours.
std::string ForwardMove(const TerminalModel& model, int row, int from, int to) {
  if (to == from) return {};
  std::string best = Csi(to - from, 'C');
  std::string rewrite;
  for (int column = from; column < to; ++column) {
    const ScreenCell& cell = model.cells[row][column];
    if (!ShowsInCurrentColours(cell, model.attribute)) return best;
    AppendCp437AsUtf8(cell.character, rewrite);
    if (rewrite.size() >= best.size()) return best;
  }
  return rewrite;
}

// Within one row; `from` may be kColumns, an unknown column.
std::string RowMove(const TerminalModel& model, int row, int from, int to) {
  if (from == to) return {};
  std::string best = Csi(to + 1, 'G');  // CHA
  KeepShorter("\r", ForwardMove(model, row, 0, to), best);
  if (from < kColumns && to > from) KeepShorter(ForwardMove(model, row, from, to), best);
  if (from < kColumns && to < from) {
    KeepShorter(Csi(from - to, 'D'), best);
    if (from - to < static_cast<int>(best.size())) best = std::string(from - to, '\b');
  }
  return best;
}

std::string CursorMove(const TerminalModel& model, int column, int row) {
  if (row == model.cursorRow) return RowMove(model, row, model.cursorColumn, column);
  std::string best = AbsoluteMove(column, row - model.viewTop);
  const std::string vertical =
      row > model.cursorRow ? Csi(row - model.cursorRow, 'B') : Csi(model.cursorRow - row, 'A');
  KeepShorter(vertical, RowMove(model, row, model.cursorColumn, column), best);
  if (row == model.cursorRow + 1) KeepShorter("\r\n", RowMove(model, row, 0, column), best);
  return best;
}

// ---------------------------------------------------------------------------
// Drawing

struct Painter {
  const ScreenMemory& screen;
  TerminalModel& model;
  const RenderOptions& options;
  std::string& out;
  int firstRow = 0;  // the screen rows the window shows: firstRow .. endRow - 1
  int endRow = kRows;
  bool everything = false;  // the terminal's cells are unknown: draw every one
};

void MoveTo(Painter& p, int column, int row) {
  p.out += CursorMove(p.model, column, row);
  p.model.cursorColumn = column;
  p.model.cursorRow = row;
}

void UseAttribute(Painter& p, std::uint8_t attribute) {
  if (p.model.attribute == attribute) return;
  AppendAttributeChange(p.model.attribute, attribute, p.out);
  p.model.attribute = attribute;
}

bool NeedsDrawing(const Painter& p, int column, int row) {
  return p.everything || !LooksSame(p.model.cells[row][column], p.screen.cells[row][column]);
}

// The background that most blank cells in view have, to clear the terminal in.
std::uint8_t MostCommonBlankBackground(const Painter& p) {
  int counts[8] = {};
  for (int row = p.firstRow; row < p.endRow; ++row) {
    for (const ScreenCell& cell : p.screen.cells[row]) {
      if (IsErasable(cell)) ++counts[(cell.attribute & kBackgroundBits) >> 4];
    }
  }
  const int most = static_cast<int>(std::max_element(counts, counts + 8) - counts);
  return static_cast<std::uint8_t>(most << 4);
}

// Forgets the terminal's contents and starts from a cleared terminal: autowrap
// off (so that the bottom-right cell never scrolls), no scroll region (so that
// no line feed or vertical move meets a margin), cursor home, cleared. Where
// the terminal clears in the current background, it clears in the most common
// background of the screen's blanks and those cells are done; elsewhere the
// cleared cells' colour is the terminal's own, and every cell is drawn.
void BeginRepaint(Painter& p) {
  p.model.known = true;
  p.model.sizeNotice = false;
  p.model.viewTop = p.firstRow;
  p.model.cursorColumn = 0;
  p.model.cursorRow = p.firstRow;
  if (!p.options.erasesInBackground) {
    p.out += "\x1b[0m\x1b[?7l\x1b[r\x1b[H\x1b[2J";
    p.model.attribute = -1;
    p.everything = true;
    return;
  }
  const auto attribute = static_cast<std::uint8_t>(MostCommonBlankBackground(p) | 0x07);
  AppendAttributeChange(-1, attribute, p.out);
  p.out += "\x1b[?7l\x1b[r\x1b[H\x1b[2J";
  p.model.attribute = attribute;
  for (auto& row : p.model.cells)
    std::fill(std::begin(row), std::end(row), ScreenCell{' ', attribute});
}

void DrawCell(Painter& p, int column, int row) {
  const ScreenCell& cell = p.screen.cells[row][column];
  MoveTo(p, column, row);
  UseAttribute(p,
               IsBlank(cell) ? BlankAttribute(p.model.attribute, cell.attribute) : cell.attribute);
  AppendCp437AsUtf8(cell.character, p.out);
  p.model.cells[row][column] = {cell.character, static_cast<std::uint8_t>(p.model.attribute)};
  p.model.cursorColumn = column + 1;  // after the last column: see TerminalModel
}

std::size_t GlyphBytes(std::uint8_t character) {
  std::string glyph;
  AppendCp437AsUtf8(character, glyph);
  return glyph.size();
}

// The cells after `column` that a repeat of its glyph, just written, would
// draw right: the same byte, shown alike in the colours now set. Returns the
// last of them that needs drawing (`column` itself when none does).
int LastRepeatableCell(const Painter& p, int column, int row) {
  const ScreenCell* cells = p.screen.cells[row];
  int last = column;
  for (int c = column + 1; c < kColumns; ++c) {
    if (cells[c].character != cells[column].character ||
        !ShowsInCurrentColours(cells[c], p.model.attribute)) {
      break;
    }
    if (NeedsDrawing(p, c, row)) last = c;
  }
  return last;
}

// Right after the glyph at `column`: the run of cells alike that follows it
// as one REP, where that is shorter than writing them. Returns the number of
// cells done.
int RepeatLastGlyph(Painter& p, int column, int row) {
  const std::uint8_t character = p.screen.cells[row][column].character;
  const std::size_t glyphBytes = GlyphBytes(character);
  if (!p.options.repeats && glyphBytes > 1) return 0;
  const int last = LastRepeatableCell(p, column, row);
  if (last == column) return 0;
  const std::string repeat = Csi(last - column, 'b');
  // Without it: a glyph for each cell that needs drawing and, over those that
  // do not, the cheaper of a forward move and the glyphs again.
  std::size_t writing = 0;
  for (int c = column + 1; c <= last;) {
    if (NeedsDrawing(p, c, row)) {
      writing += glyphBytes;
      ++c;
      continue;
    }
    int gapEnd = c;
    while (!NeedsDrawing(p, gapEnd, row)) ++gapEnd;  // `last` needs drawing
    const auto gap = static_cast<std::size_t>(gapEnd - c);
    writing += std::min(Csi(gapEnd - c, 'C').size(), gap * glyphBytes);
    c = gapEnd;
  }
  if (repeat.size() >= writing) return 0;
  p.out += repeat;
  std::fill(p.model.cells[row] + column + 1, p.model.cells[row] + last + 1,
            ScreenCell{character, static_cast<std::uint8_t>(p.model.attribute)});
  p.model.cursorColumn = last + 1;
  return last - column;
}

// One way of making a run of blanks: the sequence, where the cursor must stand
// for it and where it stands afterwards.
struct Erase {
  std::string_view sequence;
  int column;
  int columnAfter;
};

bool RowsBelowAreErasableIn(const Painter& p, int row, std::uint8_t background, bool& anyToDo) {
  anyToDo = false;
  for (int below = row + 1; below < p.endRow; ++below) {
    for (int column = 0; column < kColumns; ++column) {
      const ScreenCell& cell = p.screen.cells[below][column];
      if (!IsErasable(cell) || (cell.attribute & kBackgroundBits) != background) return false;
      anyToDo = anyToDo || NeedsDrawing(p, column, below);
    }
  }
  return true;
}

// The bytes of the blanks from `column` to `last` written as glyphs: one a
// cell, or one glyph and a repeat where the terminal repeats and they are all
// the same byte.
std::size_t BlankRunWritingBytes(const Painter& p, int row, int column, int last) {
  const auto cells = static_cast<std::size_t>(last - column + 1);
  const ScreenCell* rowCells = p.screen.cells[row];
  const std::size_t glyphBytes = GlyphBytes(rowCells[column].character);
  const bool repeats = p.options.repeats || (p.options.repeatsAscii && glyphBytes == 1);
  if (!repeats || last == column) return cells;
  for (int c = column + 1; c <= last; ++c) {
    if (rowCells[c].character != rowCells[column].character) return cells;
  }
  return std::min(cells, glyphBytes + Csi(last - column, 'b').size());
}

void MarkErased(Painter& p, int row, int first, int end) {
  std::fill(p.model.cells[row] + first, p.model.cells[row] + end,
            ScreenCell{' ', static_cast<std::uint8_t>(p.model.attribute)});
}

// A run of blanks of one background, met at the first cell of a row that
// needs drawing.
struct BlankRun {
  int column = 0;      // where drawing starts
  int first = 0;       // the run's first cell (it may begin before `column`)
  int end = 0;         // one past its last cell
  int lastToDraw = 0;  // the run's last cell that needs drawing
  int next = 0;        // the next cell of the row to draw after the run; kColumns: none
  std::uint8_t background = 0;
  // ECH only as far as a cell needs it: the blanks after that are right already.
  std::string eraseCount;
};

BlankRun FindBlankRun(const Painter& p, int column, int row) {
  const ScreenCell* cells = p.screen.cells[row];
  BlankRun run;
  run.column = column;
  run.background = cells[column].attribute & kBackgroundBits;
  auto inRun = [&](int c) {
    return IsErasable(cells[c]) && (cells[c].attribute & kBackgroundBits) == run.background;
  };
  run.end = column;
  while (run.end < kColumns && inRun(run.end)) ++run.end;
  run.first = column;
  while (run.first > 0 && inRun(run.first - 1)) --run.first;
  run.lastToDraw = column;
  for (int c = column; c < run.end; ++c) {
    if (NeedsDrawing(p, c, row)) run.lastToDraw = c;
  }
  run.next = run.end;
  while (run.next < kColumns && !NeedsDrawing(p, run.next, row)) ++run.next;
  run.eraseCount = Csi(run.lastToDraw + 1 - column, 'X');
  return run;
}

// The sequences that can erase the run where it lies; how many there are.
int WaysToErase(const Painter& p, const BlankRun& run, int row, Erase (&ways)[4]) {
  bool belowToDo = false;
  const bool toEndOfScreen =
      run.end == kColumns && RowsBelowAreErasableIn(p, row, run.background, belowToDo);
  int count = 0;
  ways[count++] = {run.eraseCount, run.column, run.column};                     // ECH
  if (run.end == kColumns) ways[count++] = {"\x1b[K", run.column, run.column};  // EL to the end
  if (run.first == 0) ways[count++] = {"\x1b[1K", run.end - 1, run.end - 1};    // EL from the start
  if (toEndOfScreen && belowToDo) ways[count++] = {"\x1b[J", run.column, run.column};  // ED below
  return count;
}

// The way that costs fewer bytes than writing the run's cells, or nullptr when
// writing is cheaper. The cursor's moves to the erase and on count: to the
// row's next cell to draw, else to the program's cursor when it stands in
// this row.
const Erase* CheapestErase(const Painter& p, const BlankRun& run, int row, const Erase* ways,
                           int count) {
  int target = run.next;
  if (target == kColumns && p.screen.cursorRow == row) target = p.screen.cursorColumn;
  auto cost = [&](const Erase& way, std::size_t bytes) {
    std::size_t total = CursorMove(p.model, way.column, row).size() + bytes;
    if (target < kColumns) total += RowMove(p.model, row, way.columnAfter, target).size();
    return total;
  };
  const std::size_t writing = cost({"", run.column, run.lastToDraw + 1},
                                   BlankRunWritingBytes(p, row, run.column, run.lastToDraw));
  const Erase* best = nullptr;
  std::size_t bestCost = writing;
  for (int i = 0; i < count; ++i) {
    std::size_t c = cost(ways[i], ways[i].sequence.size());
    // Erasing below also spares the rows below, which would take a byte at least.
    if (ways[i].sequence == "\x1b[J") --c;
    if (c < bestCost) {
      best = &ways[i];
      bestCost = c;
    }
  }
  return best;
}

// Sends the erase in the run's colours and notes what the terminal shows now.
void ApplyErase(Painter& p, const BlankRun& run, int row, const Erase& way) {
  MoveTo(p, way.column, row);
  UseAttribute(p, BlankAttribute(p.model.attribute, p.screen.cells[row][run.column].attribute));
  p.out += way.sequence;
  if (way.sequence == "\x1b[1K") {
    MarkErased(p, row, 0, run.end);
  } else if (way.sequence == "\x1b[J") {
    MarkErased(p, row, run.column, kColumns);
    for (int below = row + 1; below < p.endRow; ++below) MarkErased(p, below, 0, kColumns);
  } else if (way.sequence == "\x1b[K") {
    MarkErased(p, row, run.column, run.end);
  } else {
    MarkErased(p, row, run.column, run.lastToDraw + 1);
  }
}

// At the first cell of a row that needs drawing, a blank: erases the run of
// blanks of its background that it begins, when that costs fewer bytes than
// writing them. Returns the number of cells done, 0 when the cells are better
// written.
int EraseBlankRun(Painter& p, int column, int row) {
  const BlankRun run = FindBlankRun(p, column, row);
  Erase ways[4];
  const int count = WaysToErase(p, run, row, ways);
  const Erase* best = CheapestErase(p, run, row, ways, count);
  if (best == nullptr) return 0;
  ApplyErase(p, run, row, *best);
  return run.end - run.column;
}

void DrawRow(Painter& p, int row) {
  for (int column = 0; column < kColumns;) {
    if (!NeedsDrawing(p, column, row)) {
      ++column;
      continue;
    }
    if (p.options.erasesInBackground && IsErasable(p.screen.cells[row][column])) {
      const int erased = EraseBlankRun(p, column, row);
      if (erased > 0) {
        column += erased;
        continue;
      }
    }
    DrawCell(p, column, row);
    if (p.options.repeats || p.options.repeatsAscii) column += RepeatLastGlyph(p, column, row);
    ++column;
  }
}

void AppendBells(const ScreenMemory& screen, std::string& out) {
  out.append(static_cast<std::size_t>(std::clamp(screen.bellsPending, 0, kMostBellsPerFlush)),
             '\a');
}

// ---------------------------------------------------------------------------
// The window's size

// A window one row short of the screen (a shorter one gets the size notice).
bool ShortWindow(const RenderOptions& options) {
  return options.windowRows > 0 && options.windowRows < kRows;
}

// The screen row the window's first row shows: a window of 24 rows shows rows
// 2-25 while the cursor is on row 25, so that the cursor's row, its prompt
// and what is typed there are always in view.
int FirstRowInView(const ScreenMemory& screen, const RenderOptions& options) {
  return ShortWindow(options) && screen.cursorRow == kRows - 1 ? 1 : 0;
}

// `text` broken into lines of at most `width` characters, at spaces where it can.
std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  const auto limit = static_cast<std::size_t>(std::max(width, 1));
  while (!text.empty()) {
    if (text.size() <= limit) {
      lines.emplace_back(text);
      break;
    }
    std::size_t cut = text.rfind(' ', limit);
    if (cut == std::string_view::npos || cut == 0) cut = limit;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

// Clears the terminal and says, in its own colours, what size the window must
// have; the cursor is hidden.
void DrawSizeNotice(TerminalModel& model, const RenderOptions& options, std::string& out) {
  const std::string now =
      std::to_string(options.windowColumns) + " x " + std::to_string(options.windowRows);
  std::vector<std::string> lines;
  for (const std::string& sentence :
       {"KORVACFG needs a window of at least " + std::to_string(kSmallestWindowColumns) + " x " +
            std::to_string(kSmallestWindowRows) + ".",
        "This window is " + now + " (columns x rows).",
        std::string("Make it larger to go on; Ctrl-C quits.")}) {
    for (std::string& line : WrapText(sentence, options.windowColumns)) lines.push_back(line);
  }
  const int shown = std::min(static_cast<int>(lines.size()), options.windowRows);
  out += "\x1b[0m\x1b[?7l\x1b[r\x1b[H\x1b[2J\x1b[?25l";
  for (int i = 0; i < shown; ++i) {
    if (i > 0) out += "\r\n";
    out += lines[static_cast<std::size_t>(i)];
  }
  model = TerminalModel{};
  model.known = true;
  model.sizeNotice = true;
  model.noticeRows = shown;
  model.visible = 0;
}

}  // namespace

CursorForm CursorFormOf(std::uint8_t start, std::uint8_t end) {
  const int lines = start & 0x1F;
  return lines >= end - 1 ? CursorForm::kUnderline : CursorForm::kBlock;
}

std::string RenderScreen(const ScreenMemory& screen, TerminalModel& model,
                         const RenderOptions& options) {
  std::string out;
  if (WindowTooSmall(options)) {
    if (!model.known || !model.sizeNotice) DrawSizeNotice(model, options, out);
    AppendBells(screen, out);
    return out;
  }
  Painter p{screen, model, options, out};
  p.firstRow = FirstRowInView(screen, options);
  p.endRow = ShortWindow(options) ? p.firstRow + kRows - 1 : kRows;
  // A view that moves is drawn whole.
  if (model.sizeNotice || model.viewTop != p.firstRow) model.known = false;
  if (!model.known) BeginRepaint(p);

  const bool visible = (screen.cursorStart & 0x20) == 0;
  // Hide the cursor before drawing, so that it is not seen running over the cells.
  if (!visible && model.visible != 0) {
    out += "\x1b[?25l";
    model.visible = 0;
  }
  for (int row = p.firstRow; row < p.endRow; ++row) DrawRow(p, row);
  MoveTo(p, screen.cursorColumn, screen.cursorRow);
  if (visible) {
    const CursorForm form = CursorFormOf(screen.cursorStart, screen.cursorEnd);
    if (model.form != form) {
      if (options.linuxConsole) {
        out += form == CursorForm::kBlock ? "\x1b[?6c" : "\x1b[?2c";
      } else {
        out += form == CursorForm::kBlock ? "\x1b[1 q" : "\x1b[3 q";
      }
      model.form = form;
    }
    if (model.visible != 1) {
      out += "\x1b[?25h";
      model.visible = 1;
    }
  }
  AppendBells(screen, out);
  return out;
}

std::string RenderRestore(const ScreenMemory& screen, TerminalModel& model,
                          const RenderOptions& options) {
  std::string out = "\x1b[0m\x1b[?7h";
  if (options.linuxConsole) {
    out += "\x1b[?0c";
  } else if (options.savedCursorStyle >= 0) {
    out += "\x1b[" + std::to_string(options.savedCursorStyle) + " q";
  } else {
    out += "\x1b[0 q";
  }
  if (model.visible != 1) out += "\x1b[?25h";  // shown already after the last flush
  const int row =
      model.known && model.sizeNotice ? model.noticeRows - 1 : screen.cursorRow - model.viewTop;
  out += AbsoluteMove(0, std::max(row, 0));
  out += "\r\n";
  model = TerminalModel{};
  return out;
}

bool WindowTooSmall(const RenderOptions& options) {
  const bool known = options.windowColumns > 0 && options.windowRows > 0;
  return known && (options.windowColumns < kSmallestWindowColumns ||
                   options.windowRows < kSmallestWindowRows);
}

bool ErasesInBackground(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name(term);
  // Families whose every entry erases in the background colour.
  for (std::string_view family : {"xterm", "tmux", "rxvt", "vte"}) {
    if (name.starts_with(family)) return true;
  }
  // Single terminals, alone or with a variant after a dash (st-256color), so
  // that an unrelated name that merely begins the same way (st52) is not taken.
  for (std::string_view terminal : {"linux", "alacritty", "kitty", "foot", "st"}) {
    if (name == terminal || (name.starts_with(terminal) && name.size() > terminal.size() &&
                             name[terminal.size()] == '-')) {
      return true;
    }
  }
  return false;
}
