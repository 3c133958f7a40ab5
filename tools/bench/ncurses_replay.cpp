#include "tools/bench/ncurses_replay.h"

#define NCURSES_WIDECHAR 1
#include <ncurses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// One colour pair per foreground (16) and background (8), in the palette's
// own (ANSI) numbering, which is also ncurses' numbering.
short PairOf(int foreground, int background) {
  if (foreground < 0) foreground = COLOR_WHITE;
  if (background < 0) background = COLOR_BLACK;
  return static_cast<short>(1 + (foreground & 15) + 16 * (background & 7));
}

void InitPairs() {
  for (short background = 0; background < 8; ++background) {
    for (short foreground = 0; foreground < 16; ++foreground) {
      init_pair(PairOf(foreground, background), foreground, background);
    }
  }
}

std::size_t BytesWritten(FILE* out) {
  std::fflush(out);
  struct stat info {};
  if (fstat(fileno(out), &info) != 0) return 0;
  return static_cast<std::size_t>(info.st_size);
}

// The whole frame, row by row, then the cursor; ncurses itself finds out what
// differs from what it has already sent.
void DrawFrame(const Frame& frame, int& cursorMode) {
  cchar_t row[Frame::kColumns];
  for (int r = 0; r < Frame::kRows; ++r) {
    for (int c = 0; c < Frame::kColumns; ++c) {
      const FrameCell& cell = frame.cells[r][c];
      const wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
      setcchar(&row[c], text, cell.blink ? A_BLINK : A_NORMAL,
               PairOf(cell.foreground, cell.background), nullptr);
    }
    mvadd_wchnstr(r, 0, row, Frame::kColumns);
  }
  // curs_set has no underline or block: the normal cursor stands for the
  // underline, the "very visible" one for the block.
  const int mode = !frame.cursorVisible ? 0 : frame.cursorBlock ? 2 : 1;
  if (mode != cursorMode) {
    curs_set(mode);
    cursorMode = mode;
  }
  move(frame.cursorRow, frame.cursorColumn);
  refresh();
}

}  // namespace

std::string NcursesVersion() {
  return curses_version();
}

ReplayResult ReplayWithNcurses(const std::vector<const Frame*>& frames, const std::string& term) {
  ReplayResult result;
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  if (out == nullptr || in == nullptr) {
    result.error = "no file for ncurses' output";
    return result;
  }
  SCREEN* screen = newterm(term.c_str(), out, in);
  if (screen == nullptr) {
    result.error = "newterm(" + term + ") failed";
    return result;
  }
  set_term(screen);
  if (LINES != Frame::kRows || COLS != Frame::kColumns) {
    endwin();
    delscreen(screen);
    result.error = "ncurses did not take an 80 x 25 screen";
    return result;
  }
  nonl();
  noecho();
  start_color();
  InitPairs();

  int cursorMode = -1;
  std::size_t before = 0;
  for (const Frame* frame : frames) {
    DrawFrame(*frame, cursorMode);
    const std::size_t after = BytesWritten(out);
    std::string text(after - before, '\0');
    if (pread(fileno(out), text.data(), text.size(), static_cast<off_t>(before)) < 0) text.clear();
    result.outputPerFrame.push_back(text);
    result.bytesPerFrame.push_back(after - before);
    before = after;
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  result.ok = true;
  return result;
}
