#include "platform/screen_renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace {

constexpr int kRows = ScreenMemory::kRows;
constexpr int kColumns = ScreenMemory::kColumns;
constexpr int kMostBellsPerFlush = 8;

constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0x70;
constexpr std::uint8_t kBlinkBit = 0x80;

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

void AppendCursorMove(int column, int row, std::string& out) {
  out += "\x1b[";
  AppendNumber(row + 1, out);
  out += ';';
  AppendNumber(column + 1, out);
  out += 'H';
}

void AppendCursorForm(CursorForm form, const RenderOptions& options, std::string& out) {
  if (options.linuxConsole) {
    out += form == CursorForm::kBlock ? "\x1b[?6c" : "\x1b[?2c";
  } else {
    out += form == CursorForm::kBlock ? "\x1b[1 q" : "\x1b[3 q";
  }
}

void AppendCursorVisible(bool visible, std::string& out) {
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
}

// Forgets the terminal's contents and starts from a cleared terminal: reset
// colours, autowrap off (so that the bottom-right cell never scrolls), cleared.
void BeginRepaint(TerminalModel& model, std::string& out) {
  out += "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
  model.known = true;
  model.attribute = -1;
  model.cursorColumn = 0;
  model.cursorRow = 0;
}

void DrawCell(const ScreenCell& cell, int column, int row, TerminalModel& model, std::string& out) {
  if (model.cursorColumn != column || model.cursorRow != row) {
    AppendCursorMove(column, row, out);
  }
  if (model.attribute != cell.attribute) {
    AppendAttributeChange(model.attribute, cell.attribute, out);
    model.attribute = cell.attribute;
  }
  AppendCp437AsUtf8(cell.character, out);
  model.cells[row][column] = cell;
  model.cursorRow = row;
  model.cursorColumn = column + 1;  // after the last column it stays put: "past the end"
}

void DrawChangedCells(const ScreenMemory& screen, TerminalModel& model, bool everything,
                      std::string& out) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const ScreenCell& cell = screen.cells[row][column];
      if (everything || !(model.cells[row][column] == cell)) {
        DrawCell(cell, column, row, model, out);
      }
    }
  }
}

}  // namespace

CursorForm CursorFormOf(std::uint8_t start, std::uint8_t end) {
  const int lines = start & 0x1F;
  return lines >= end - 1 ? CursorForm::kUnderline : CursorForm::kBlock;
}

std::string RenderScreen(const ScreenMemory& screen, TerminalModel& model,
                         const RenderOptions& options) {
  std::string out;
  const bool everything = !model.known;
  if (everything) BeginRepaint(model, out);

  const bool visible = (screen.cursorStart & 0x20) == 0;
  // Hide the cursor before drawing, so that it is not seen running over the cells.
  if (!visible && model.visible != 0) {
    AppendCursorVisible(false, out);
    model.visible = 0;
  }
  DrawChangedCells(screen, model, everything, out);
  if (model.cursorColumn != screen.cursorColumn || model.cursorRow != screen.cursorRow) {
    AppendCursorMove(screen.cursorColumn, screen.cursorRow, out);
    model.cursorColumn = screen.cursorColumn;
    model.cursorRow = screen.cursorRow;
  }
  if (visible) {
    const CursorForm form = CursorFormOf(screen.cursorStart, screen.cursorEnd);
    if (model.form != form) {
      AppendCursorForm(form, options, out);
      model.form = form;
    }
    if (model.visible != 1) {
      AppendCursorVisible(true, out);
      model.visible = 1;
    }
  }
  out.append(static_cast<std::size_t>(std::clamp(screen.bellsPending, 0, kMostBellsPerFlush)),
             '\a');
  return out;
}

std::string RenderRestore(const ScreenMemory& screen, TerminalModel& model,
                          const RenderOptions& options) {
  std::string out = "\x1b[0m\x1b[?7h";
  out += options.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  AppendCursorVisible(true, out);
  AppendCursorMove(0, screen.cursorRow, out);
  out += "\r\n";
  model = TerminalModel{};
  return out;
}
