// The renderer: what it sends a terminal for a screen, given what the terminal
// already shows.
#include "platform/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace {

// ---------------------------------------------------------------------------
// A small terminal for the sequences the renderer sends, strict where a real
// one would forgive: a move past an edge, a backspace at column 1, a line feed
// from the bottom row (a scroll), a glyph with autowrap on or after a glyph in
// the last column, a relative SGR from an unknown state and any other control
// byte are faults. A terminal without "bce" erases in its own colours, which no
// screen attribute matches. One that repeats (REP) takes CSI n b only right
// after a glyph (only after a single-byte one, where it repeats only those);
// to one that does not, it is an unknown sequence.

constexpr int kOwnColours = -1;

struct SimCell {
  std::string glyph = "?";  // what the terminal showed before the program
  int attribute = kOwnColours;
};

class SimTerminal {
 public:
  explicit SimTerminal(bool erasesInBackground, int rows = 25, bool repeats = false,
                       bool repeatsAscii = false)
      : bce_(erasesInBackground), repeats_(repeats), repeatsAscii_(repeatsAscii), rows_(rows) {}

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size() && fault_.empty();) i = Step(bytes, i);
  }

  const std::string& Fault() const { return fault_; }

  // Where the terminal shows something else than the screen memory (its rows
  // from `viewTop` on): "" or the first difference.
  std::string Difference(const ScreenMemory& screen, int viewTop = 0) const {
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < 80; ++column) {
        const ScreenCell& want = screen.cells[row + viewTop][column];
        const SimCell& shown = cells_[row][column];
        const bool blank = want.character == ' ' || want.character == 0 || want.character == 0xFF;
        std::string glyph;
        AppendCp437AsUtf8(want.character, glyph);
        const bool same = blank ? (shown.glyph == " " || shown.glyph == "\u00A0") &&
                                      shown.attribute >= 0 &&
                                      (shown.attribute & 0xF0) == (want.attribute & 0xF0)
                                : shown.glyph == glyph && shown.attribute == want.attribute;
        if (!same) {
          return "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
                 ": shows '" + shown.glyph + "' in " + std::to_string(shown.attribute) +
                 ", wants byte " + std::to_string(want.character) + " in " +
                 std::to_string(want.attribute);
        }
      }
    }
    if (column_ != screen.cursorColumn || row_ + viewTop != screen.cursorRow) {
      return "cursor at " + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1);
    }
    return "";
  }

 private:
  std::size_t Step(const std::string& bytes, std::size_t i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) return Sequence(bytes, i);
    lastGlyph_.clear();
    if (byte == '\b') {
      if (column_ == 0 || pastEnd_) fault_ = "backspace at column 1 or past the row's end";
      --column_;
    } else if (byte == '\r') {
      column_ = 0;
      pastEnd_ = false;
    } else if (byte == '\n') {
      if (row_ == rows_ - 1) fault_ = "line feed from the bottom row";
      ++row_;
    } else if (byte == '\a') {
    } else if (byte < 0x20 || byte == 0x7F) {
      fault_ = "control byte " + std::to_string(byte);
    } else {
      const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      Put(bytes.substr(i, length));
      lastGlyph_ = bytes.substr(i, length);
      return i + length;
    }
    return i + 1;
  }

  void Put(const std::string& glyph) {
    if (autowrap_) fault_ = "a glyph with autowrap on";
    if (pen_ < 0) fault_ = "a glyph in unknown colours";
    if (pastEnd_) fault_ = "a glyph after one in the last column";
    cells_[row_][column_] = {glyph, pen_};
    if (column_ < 79) {
      ++column_;
    } else {
      pastEnd_ = true;
    }
  }

  void Repeat(int count) {
    if (!repeats_ && !(repeatsAscii_ && lastGlyph_.size() == 1)) fault_ = "unknown sequence b";
    if (lastGlyph_.empty()) fault_ = "a repeat not right after a glyph";
    for (int i = 0; i < count && fault_.empty(); ++i) Put(lastGlyph_);
  }

  std::size_t Sequence(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      fault_ = "ESC without [";
      return i + 1;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end >= bytes.size()) {
      fault_ = "a sequence cut short";
      return end;
    }
    const std::string glyph = lastGlyph_;
    lastGlyph_.clear();
    if (bytes[end] == 'b' && bytes[end - 1] != ' ') {
      lastGlyph_ = glyph;
      Repeat(std::max(Numbers(bytes.substr(i + 2, end - i - 2))[0], 1));
      lastGlyph_.clear();  // a repeat is not repeated again
      return end + 1;
    }
    Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
    return end + 1;
  }

  static std::vector<int> Numbers(const std::string& parameters) {
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  void Control(const std::string& parameters, char final) {
    if (!parameters.empty() && (parameters[0] == '?' || parameters.back() == ' ')) {
      if (parameters == "?7" && final == 'l') autowrap_ = false;
      if (parameters == "?7" && final == 'h') autowrap_ = true;
      return;  // cursor shape and visibility
    }
    const std::vector<int> n = Numbers(parameters);
    const int count = std::max(n[0], 1);
    switch (final) {
      case 'm':
        return Sgr(n);
      case 'H':
        return MoveTo(n.size() > 1 ? std::max(n[1], 1) - 1 : 0, count - 1);
      case 'A':
        return MoveTo(column_, row_ - count);
      case 'B':
        return MoveTo(column_, row_ + count);
      case 'C':
      case 'D':
        if (pastEnd_) fault_ = "a relative move past the row's end";
        return MoveTo(column_ + (final == 'C' ? count : -count), row_);
      case 'G':
        return MoveTo(count - 1, row_);
      case 'X':
        return Erase(row_, column_, std::min(column_ + count, 80));
      case 'K':
        if (n[0] == 0) Erase(row_, column_, 80);
        if (n[0] == 1) Erase(row_, 0, column_ + 1);
        return;
      case 'J':
        if (n[0] == 0) Erase(row_, column_, 80);
        for (int row = n[0] == 0 ? row_ + 1 : 0; row < rows_; ++row) Erase(row, 0, 80);
        return;
      case 'r':
        return MoveTo(0, 0);
      default:
        fault_ = std::string("unknown sequence ") + final;
    }
  }

  void MoveTo(int column, int row) {
    if (column < 0 || column > 79 || row < 0 || row >= rows_) fault_ = "a move off the screen";
    column_ = std::clamp(column, 0, 79);
    row_ = std::clamp(row, 0, rows_ - 1);
    pastEnd_ = false;
  }

  void Erase(int row, int first, int end) {
    for (int column = first; column < end; ++column) {
      cells_[row][column] = {" ", bce_ && pen_ >= 0 ? (pen_ & 0x7F) : kOwnColours};
    }
  }

  void Sgr(const std::vector<int>& parameters) {
    // ANSI red = 1, blue = 4; the PC the other way round (its own inverse).
    auto pc = [](int ansi) { return (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2; };
    for (int p : parameters) {
      if (p == 0) {
        pen_ = 0x07;
        continue;
      }
      if (pen_ < 0) {
        fault_ = "a change of colour from an unknown state";
        return;
      }
      if (p >= 30 && p <= 37) pen_ = (pen_ & 0xF0) | pc(p - 30);
      if (p >= 90 && p <= 97) pen_ = (pen_ & 0xF0) | 8 | pc(p - 90);
      if (p >= 40 && p <= 47) pen_ = (pen_ & 0x8F) | pc(p - 40) << 4;
      if (p == 5) pen_ |= 0x80;
      if (p == 25) pen_ &= 0x7F;
    }
  }

  bool bce_;
  bool repeats_;
  bool repeatsAscii_;
  int rows_;
  SimCell cells_[25][80];
  int column_ = 0;
  int row_ = 0;
  int pen_ = kOwnColours;
  bool autowrap_ = true;
  bool pastEnd_ = false;   // a glyph went into the last column, the cursor stays there
  std::string lastGlyph_;  // the glyph just written, "" after anything else
  std::string fault_;
};

// ---------------------------------------------------------------------------

class ScreenRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenMemory();
    options_.erasesInBackground = true;  // as xterm, the usual terminal
  }

  std::string Render() { return RenderScreen(gScreen, model_, options_); }

  // A terminal that already shows the screen as it is now.
  void Settle() { Render(); }

  TerminalModel model_;
  RenderOptions options_;
};

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

// The text a terminal would show: the bytes without their control sequences.
std::string WithoutSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    i += 2;  // ESC [
    while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
  }
  return text;
}

void WriteText(int column, int row, const std::string& text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    gScreen.cells[row][column + static_cast<int>(i)] = {static_cast<std::uint8_t>(text[i]),
                                                        attribute};
  }
}

TEST_F(ScreenRenderer, FirstRenderWithoutBceClearsAndDrawsEveryCell) {
  options_.erasesInBackground = false;
  gScreen.cells[0][0] = {'A', 0x07};
  std::string out = Render();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[?7l\x1b[r\x1b[H\x1b[2J", 0), 0u) << Escaped(out.substr(0, 20));
  EXPECT_NE(out.find("\x1b[0;37;40mA"), std::string::npos);
  std::string text = "A" + std::string(79, ' ');
  for (int row = 1; row < 25; ++row) text += "\r\n" + std::string(80, ' ');
  EXPECT_EQ(WithoutSequences(out), text);
  EXPECT_TRUE(model_.known);
}

TEST_F(ScreenRenderer, FirstRenderWithBceClearsInTheScreensBackground) {
  gScreen.cells[0][0] = {'A', 0x07};
  EXPECT_EQ(Escaped(Render()),
            Escaped("\x1b[0;37;40m\x1b[?7l\x1b[r\x1b[H\x1b[2JA\r\x1b[3 q\x1b[?25h"));

  // Mostly blue blanks: cleared in blue, the black row drawn over it.
  ResetScreenMemory();
  model_ = TerminalModel{};
  for (auto& row : gScreen.cells) {
    for (ScreenCell& cell : row) cell = {' ', 0x1F};
  }
  for (int column = 0; column < 80; ++column) gScreen.cells[3][column] = {' ', 0x07};
  EXPECT_EQ(
      Escaped(Render()),
      Escaped(
          "\x1b[0;37;44m\x1b[?7l\x1b[r\x1b[H\x1b[2J\x1b[4H\x1b[40m\x1b[K\x1b[H\x1b[3 q\x1b[?25h"));
}

TEST_F(ScreenRenderer, UnchangedScreenWritesNothing) {
  Settle();
  EXPECT_EQ(Render(), "");
}

TEST_F(ScreenRenderer, ChangedCellsOnly) {
  Settle();
  gScreen.cells[4][9] = {'X', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5;10HX\x1b[H"));

  gScreen.cursorColumn = 12;
  gScreen.cursorRow = 4;
  gScreen.cells[4][10] = {'Y', 0x07};
  gScreen.cells[4][11] = {'Z', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5;11HYZ"));  // the cursor already stands at 5;13

  gScreen.cells[4][20] = {'a', 0x07};
  gScreen.cells[4][22] = {'b', 0x07};  // the blank between is written again: 1 byte
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[8Ca b\x1b[13G"));
}

TEST_F(ScreenRenderer, CellAtTheCursorNeedsNoMove) {
  gScreen.cursorColumn = 5;
  gScreen.cursorRow = 2;
  Settle();
  gScreen.cells[2][5] = {'q', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("q\b"));
}

// A glyph in the last column leaves the cursor where terminals differ; from
// there only moves that do not count from the column are made.
TEST_F(ScreenRenderer, AfterTheLastColumnNoRelativeColumnMove) {
  Settle();
  gScreen.cells[0][79] = {'e', 0x07};
  gScreen.cells[1][0] = {'s', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[80Ge\r\ns\x1b[H"));
  gScreen.cells[5][79] = {'f', 0x07};
  gScreen.cursorColumn = 77;
  gScreen.cursorRow = 5;
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[6;80Hf\x1b[78G"));
}

TEST_F(ScreenRenderer, BottomRightCellNeverScrolls) {
  std::string first = Render();
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);  // autowrap off before any cell
  EXPECT_LT(first.find("\x1b[?7l"), first.find("\x1b[2J"));
  gScreen.cells[24][79] = {'#', 0x07};
  gScreen.cells[24][0] = {'<', 0x07};
  gScreen.cursorRow = 24;
  std::string out = Render();
  EXPECT_EQ(Escaped(out), Escaped("\x1b[25H<\x1b[80G#\r"));
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

// Each case: the cursor goes from one place to another with no cell changed,
// over a screen whose row 11 holds "Field" in 1F from column 20 on.
TEST_F(ScreenRenderer, CheapestCursorMove) {
  struct Move {
    int fromColumn, fromRow, toColumn, toRow;
    const char* expected;
  };
  const Move moves[] = {
      {30, 10, 29, 10, "\b"},         // one left: a backspace
      {30, 10, 27, 10, "\b\b\b"},     // three left: backspaces
      {50, 10, 45, 10, "\x1b[5D"},    // five left: CUB, shorter than CHA
      {30, 10, 0, 10, "\r"},          // column 1: CR
      {30, 10, 2, 10, "\r  "},        // column 3: CR and the blanks again
      {30, 10, 32, 10, "  "},         // blanks in the current colours, written again
      {30, 10, 40, 10, "\x1b[41G"},   // far right: CHA (as long as CUF)
      {30, 10, 35, 10, "\x1b[5C"},    // five right: CUF, shorter than CHA
      {18, 10, 22, 10, "\x1b[4C"},    // "Fi" is in other colours than the SGR state
      {30, 10, 0, 11, "\r\n"},        // the next row's start: CR LF
      {30, 10, 30, 11, "\x1b[B"},     // straight down: CUD
      {30, 10, 31, 9, "\x1b[A "},     // up and one right: CUU and a blank
      {30, 10, 5, 20, "\x1b[21;6H"},  // far away: CUP
      {30, 10, 0, 0, "\x1b[H"},       // home
      {30, 10, 0, 24, "\x1b[25H"},    // column 1 of the bottom row
      {30, 24, 30, 23, "\x1b[A"},     // up from the bottom row
  };
  for (const Move& move : moves) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    WriteText(20, 10, "Field", 0x1F);
    gScreen.cursorColumn = move.fromColumn;
    gScreen.cursorRow = move.fromRow;
    Settle();
    if (move.fromColumn != 18) {
      gScreen.cells[5][5] = {'*', 0x07};  // leaves the SGR state at 07 (else 1F)
      Settle();
      gScreen.cells[5][5] = {' ', 0x07};
      Settle();
    }
    gScreen.cursorColumn = move.toColumn;
    gScreen.cursorRow = move.toRow;
    EXPECT_EQ(Escaped(Render()), Escaped(move.expected))
        << move.fromColumn + 1 << ";" << move.fromRow + 1 << " to " << move.toColumn + 1 << ";"
        << move.toRow + 1;
  }
}

// Each case: row 6 of a settled screen is `before`, then becomes `after`
// (both from column 1, the rest of the row blank), with the cursor home.
TEST_F(ScreenRenderer, BlankRunsAreErasedWhereCheaper) {
  struct Change {
    const char* before;
    std::uint8_t beforeAttribute;
    std::string after;
    std::uint8_t afterAttribute;
    bool bce;
    const char* expected;
  };
  const Change changes[] = {
      // The text cleared to the end of the row: EL.
      {"Hello world", 0x07, "", 0x07, true, "\x1b[6H\x1b[K\x1b[H"},
      // The same without bce: spaces.
      {"Hello world", 0x07, "", 0x07, false, "\x1b[6H           \x1b[H"},
      // A short tail: spaces are cheaper than the erase.
      {"Hello", 0x07, "Help", 0x07, true, "\x1b[6;4Hp \x1b[H"},
      // A long blank run inside the row, text after it: ECH.
      {"Hello world and more", 0x07, "H               more", 0x07, true,
       "\x1b[5BH\x1b[14X\x1b[H"},  // down, and the H again to reach column 2; the blank
                                   // before "more" is one already
      // Blanks from column 1 up to unchanged text: EL to the left.
      {"Hello world and more", 0x07, "                MORE", 0x07, true,
       "\x1b[6;16H\x1b[1K MORE\x1b[H"},
      // The same with the text after it unchanged: ECH from column 1 costs less.
      {"Hello world and more", 0x07, "                more", 0x07, true, "\x1b[6H\x1b[15X\x1b[H"},
      // A blank run in another background: set, then erased.
      {"Hello world", 0x07, "           ", 0x17, true, "\x1b[6H\x1b[44m\x1b[11X\x1b[H"},
      // Blinking blanks cannot be erased (an erase never blinks): written.
      {"Hello", 0x07, "     ", 0x87, true, "\x1b[6H\x1b[5m     \x1b[H"},
      // A blank's foreground does not show: nothing to do.
      {"     ", 0x07, "     ", 0x0E, true, ""},
      // Byte 0 and byte 255 are blanks as well.
      {"     ", 0x07, std::string("\xff\xff\x00\x00 ", 5), 0x0E, true, ""},
  };
  for (const Change& change : changes) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    options_.erasesInBackground = change.bce;
    WriteText(0, 5, change.before, change.beforeAttribute);
    Settle();
    for (int column = 0; column < 80; ++column) gScreen.cells[5][column] = {' ', 0x07};
    WriteText(0, 5, change.after, change.afterAttribute);
    EXPECT_EQ(Escaped(Render()), Escaped(change.expected))
        << change.before << " -> " << change.after << (change.bce ? "" : " without bce");
  }
}

// The first key typed into a field replaces the proposed value: the key, and
// an erase of the old value's other cells (not of the whole field), after
// which the cursor already stands behind the key.
TEST_F(ScreenRenderer, FirstKeyInAFieldErasesOnlyTheOldValue) {
  for (bool repeats : {false, true}) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    options_.repeats = repeats;
    WriteText(14, 20, std::string(60, ' '), 0x1F);
    WriteText(14, 20, "C:\\DOOR\\", 0x1F);
    gScreen.cursorColumn = 14;  // the editor's cursor at the field's start
    gScreen.cursorRow = 20;
    Settle();
    WriteText(14, 20, "C" + std::string(59, ' '), 0x1F);
    gScreen.cursorColumn = 15;
    // The C is there already: written again, it is the cheapest move.
    EXPECT_EQ(Escaped(Render()), Escaped("C\x1b[7X")) << repeats;
  }
}

TEST_F(ScreenRenderer, RowsClearedToTheBottomAreOneErase) {
  for (int row = 10; row < 20; ++row) WriteText(0, row, "some_text_of_a_dialogue", 0x09);
  Settle();
  for (int row = 10; row < 20; ++row) WriteText(0, row, std::string(23, ' '), 0x07);
  WriteText(0, 10, "DONE", 0x0F);
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[11H\x1b[97mDONE\x1b[J\x1b[H"));
}

// Each case: row 4 of a settled screen changes from `before` to `after` (from
// column 1, both in `attribute` unless the case sets its own cells), with the
// cursor home, on a terminal that repeats and on one that does not.
TEST_F(ScreenRenderer, RunsOfOneGlyphAreRepeatedWhereCheaper) {
  struct Change {
    const char* name;
    std::string before;
    std::string after;
    const char* withRepeat;
    const char* without;
  };
  const std::string line(3, '\xC4');  // three box lines: 3 bytes each in UTF-8
  const Change changes[] = {
      {"ten of an ASCII glyph", "", std::string(10, '='), "\x1b[4H=\x1b[9b\x1b[H",
       "\x1b[4H==========\x1b[H"},
      {"six: a glyph and CSI 5 b, one byte less", "", "aaaaaa", "\x1b[4Ha\x1b[5b\x1b[H",
       "\x1b[4Haaaaaa\x1b[H"},
      {"five: as long as the glyphs, so written", "", "aaaaa", "\x1b[4Haaaaa\x1b[H",
       "\x1b[4Haaaaa\x1b[H"},
      {"two box lines: as long, so written", "", "\xC4\xC4", "\x1b[4H\u2500\u2500\x1b[H",
       "\x1b[4H\u2500\u2500\x1b[H"},
      {"three box lines", "", line, "\x1b[4H\u2500\x1b[2b\x1b[H",
       "\x1b[4H\u2500\u2500\u2500\x1b[H"},
      {"the cells between already shown", "baaaaaaaab", "aaaaaaaaaa", "\x1b[4Ha\x1b[9b\x1b[H",
       "\x1b[4Ha\x1b[8Ca\x1b[H"},
      {"to the last column", "", std::string(80, '#'), "\x1b[4H#\x1b[79b\x1b[H", nullptr},
  };
  for (const Change& change : changes) {
    for (bool repeats : {true, false}) {
      const char* expected = repeats ? change.withRepeat : change.without;
      if (expected == nullptr) continue;
      ResetScreenMemory();
      model_ = TerminalModel{};
      options_.repeats = repeats;
      WriteText(0, 3, change.before, 0x07);
      Settle();
      WriteText(0, 3, change.after, 0x07);
      EXPECT_EQ(Escaped(Render()), Escaped(expected))
          << change.name << (repeats ? " with REP" : " without REP");
    }
  }

  // A run is of one glyph in one attribute: a change of colour ends it, and a
  // blank's foreground, which does not show, does not.
  ResetScreenMemory();
  model_ = TerminalModel{};
  options_.repeats = true;
  Settle();
  WriteText(0, 3, "xxxxxxx", 0x07);
  WriteText(7, 3, "xxxxxxx", 0x0E);
  WriteText(20, 3, "      ", 0x87);
  WriteText(26, 3, "      ", 0x8C);
  EXPECT_EQ(Escaped(Render()),
            Escaped("\x1b[4Hx\x1b[6b\x1b[93mx\x1b[6b\x1b[6C\x1b[5m \x1b[11b\x1b[H"));

  // A terminal that repeats only single-byte glyphs gets box lines written.
  ResetScreenMemory();
  model_ = TerminalModel{};
  options_.repeats = false;
  options_.repeatsAscii = true;
  Settle();
  WriteText(0, 3, "======\xC4\xC4\xC4", 0x07);
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[4H=\x1b[5b\u2500\u2500\u2500\x1b[H"));
}

TEST_F(ScreenRenderer, ForegroundColoursInPcOrder) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {'c', static_cast<std::uint8_t>(colour)};  // black background
    std::string out = Render();
    std::string sgr = colour == 7 ? "" : "\x1b[" + std::to_string(expected[colour]) + "m";
    EXPECT_EQ(Escaped(out), Escaped(sgr + "c\r")) << "colour " << colour;
  }
}

TEST_F(ScreenRenderer, BackgroundColoursInPcOrder) {
  const int expected[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int colour = 1; colour < 8; ++colour) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {'c', static_cast<std::uint8_t>(colour << 4 | 0x07)};
    std::string sgr = "\x1b[" + std::to_string(expected[colour]) + "m";
    EXPECT_EQ(Escaped(Render()), Escaped(sgr + "c\r")) << "colour " << colour;
  }
}

TEST_F(ScreenRenderer, AttributeChangesAreDifferences) {
  Settle();
  gScreen.cells[0][0] = {'a', 0x87};  // blink on
  gScreen.cells[0][1] = {'b', 0x8E};  // foreground only
  gScreen.cells[0][2] = {'c', 0x1E};  // blink off, background blue
  gScreen.cells[0][3] = {'d', 0x1E};  // same again: nothing
  gScreen.cells[0][4] = {'e', 0x07};
  gScreen.cells[0][5] = {' ', 0x0C};  // a blank keeps the foreground it finds
  gScreen.cells[0][6] = {' ', 0x4C};
  gScreen.cells[0][7] = {'f', 0x4C};
  gScreen.cursorColumn = 8;
  EXPECT_EQ(Escaped(Render()),
            Escaped("\x1b[5ma\x1b[93mb\x1b[44;25mcd\x1b[37;40me \x1b[41m \x1b[91mf"));
}

TEST_F(ScreenRenderer, BlackBackgroundIsExplicit) {
  for (bool bce : {true, false}) {
    model_ = TerminalModel{};
    options_.erasesInBackground = bce;
    EXPECT_NE(Render().find("\x1b[0;37;40m"), std::string::npos) << bce;
  }
}

TEST_F(ScreenRenderer, GlyphsOfCodePage437) {
  struct Glyph {
    std::uint8_t byte;
    const char* utf8;
  };
  const Glyph glyphs[] = {
      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x41, "A"},      {0x7E, "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"},
      {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"}, {0xE1, "\u00DF"},
      {0xFE, "\u25A0"},
  };
  for (const Glyph& glyph : glyphs) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {glyph.byte, 0x07};
    EXPECT_EQ(Render(), std::string(glyph.utf8) + "\r") << int(glyph.byte);
  }
  // The blanks, where they change the background: byte 0 a space, byte 255 a no-break space.
  const Glyph blanks[] = {{0x00, " "}, {0x20, " "}, {0xFF, "\u00A0"}};
  for (const Glyph& blank : blanks) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {blank.byte, 0x17};
    EXPECT_EQ(Render(), "\x1b[44m" + std::string(blank.utf8) + "\r") << int(blank.byte);
  }
}

TEST_F(ScreenRenderer, BellsFollowTheDrawing) {
  Settle();
  gScreen.bellsPending = 2;
  EXPECT_EQ(Render(), "\a\a");
  gScreen.bellsPending = 0;
  EXPECT_EQ(Render(), "");
}

TEST_F(ScreenRenderer, CursorShapeAndVisibility) {
  struct ShapeCase {
    std::uint8_t start, end;
    bool linuxConsole;
    const char* expected;
  };
  const ShapeCase cases[] = {
      {14, 15, false, "\x1b[3 q\x1b[?25h"}, {1, 15, false, "\x1b[1 q\x1b[?25h"},
      {6, 7, false, "\x1b[3 q\x1b[?25h"},   {1, 7, false, "\x1b[1 q\x1b[?25h"},
      {12, 13, false, "\x1b[3 q\x1b[?25h"}, {15, 15, false, "\x1b[3 q\x1b[?25h"},
      {0x20, 0, false, "\x1b[?25l"},        {14, 15, true, "\x1b[?2c\x1b[?25h"},
      {1, 15, true, "\x1b[?6c\x1b[?25h"},
  };
  for (const ShapeCase& shape : cases) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    options_.linuxConsole = shape.linuxConsole;
    gScreen.cursorStart = 14;
    gScreen.cursorEnd = 15;
    Settle();
    model_.form = CursorForm::kUnknown;  // so that every case says its form
    model_.visible = -1;
    gScreen.cursorStart = shape.start;
    gScreen.cursorEnd = shape.end;
    EXPECT_EQ(Escaped(Render()), Escaped(shape.expected))
        << int(shape.start) << "-" << int(shape.end);
  }
}

TEST_F(ScreenRenderer, CursorChangesAreSentOnce) {
  Settle();
  gScreen.cursorStart = 1;  // block
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[1 q"));
  gScreen.cursorStart = 0x20;
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[?25l"));
  EXPECT_EQ(Render(), "");
  gScreen.cursorStart = 14;  // underline, visible again
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[3 q\x1b[?25h"));
}

TEST_F(ScreenRenderer, CursorIsHiddenBeforeDrawingAndShownAfter) {
  Settle();
  gScreen.cursorStart = 0x20;
  gScreen.cells[3][3] = {'h', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[?25l\x1b[4;4Hh\x1b[H"));
  gScreen.cursorStart = 14;
  gScreen.cells[3][4] = {'s', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[4;5Hs\x1b[H\x1b[?25h"));
}

TEST_F(ScreenRenderer, UnknownModelRepaintsEverything) {
  Settle();
  model_.known = false;  // as after a window size change
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[0;37;40m\x1b[?7l\x1b[r\x1b[H\x1b[2J"));
  options_.erasesInBackground = false;
  model_.known = false;
  std::string out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  std::string text = WithoutSequences(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 80 * 25);
}

// Screens of text runs (some of one glyph) and blank runs in random colours
// (blink, byte 0 and 255 included), each drawn over the one before, on strict
// terminals with and without bce and REP: the terminal must show every screen,
// cursor included.
// A window of 24 rows shows rows 1-24, or rows 2-25 while the cursor is on
// row 25, and its bottom row never scrolls either.
TEST_F(ScreenRenderer, TerminalShowsEveryScreen) {
  struct Terminal {
    bool bce;
    int rows;
    bool repeats;
    bool repeatsAscii;
  };
  for (const auto& [bce, rows, repeats, repeatsAscii] :
       {Terminal{true, 25, false, false}, Terminal{false, 25, false, false},
        Terminal{true, 24, false, false}, Terminal{false, 24, false, false},
        Terminal{true, 25, true, true}, Terminal{false, 25, true, true},
        Terminal{true, 24, true, true}, Terminal{true, 25, false, true}}) {
    std::mt19937 random((bce ? 7 + rows : 11 + rows) + (repeats ? 100 : 0) +
                        (repeatsAscii ? 200 : 0));
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    ResetScreenMemory();
    model_ = TerminalModel{};
    options_.erasesInBackground = bce;
    options_.windowRows = rows;
    options_.repeats = repeats;
    options_.repeatsAscii = repeatsAscii;
    SimTerminal terminal(bce, rows, repeats, repeatsAscii);
    const std::uint8_t blanks[] = {' ', ' ', ' ', 0x00, 0xFF};
    for (int frame = 0; frame < 300; ++frame) {
      const int changes = frame % 10 == 0 ? 60 : 1 + below(12);  // now and then a whole new screen
      for (int change = 0; change < changes; ++change) {
        const int row = below(25);
        int column = below(80);
        const int length = 1 + below(frame % 10 == 0 ? 80 : 20);
        const bool blank = below(2) == 0;
        const bool oneGlyph = below(3) == 0;
        const auto glyph = static_cast<std::uint8_t>(blank ? blanks[below(5)] : 1 + below(254));
        auto attribute = static_cast<std::uint8_t>(below(16) | below(8) << 4);
        if (below(8) == 0) attribute |= 0x80;
        for (int i = 0; i < length && column < 80; ++i, ++column) {
          std::uint8_t character =
              blank ? blanks[below(5)] : static_cast<std::uint8_t>(1 + below(254));
          if (oneGlyph) character = glyph;
          gScreen.cells[row][column] = {character, attribute};
        }
      }
      gScreen.cursorColumn = below(80);
      // Now and then on the bottom row, which moves the view of a short window.
      gScreen.cursorRow = below(4) == 0 ? 24 : below(25);
      if (frame == 150) model_.known = false;  // a window size change halfway
      terminal.Feed(Render());
      const int viewTop = rows == 24 && gScreen.cursorRow == 24 ? 1 : 0;
      const std::string where = "frame " + std::to_string(frame) + (bce ? "" : " without bce") +
                                (repeats        ? " with REP"
                                 : repeatsAscii ? " with ASCII REP"
                                                : "") +
                                ", " + std::to_string(rows) + " rows";
      ASSERT_EQ(terminal.Fault(), "") << where;
      ASSERT_EQ(terminal.Difference(gScreen, viewTop), "") << where;
    }
  }
}

TEST_F(ScreenRenderer, TerminalCursorFollowsTheProgramsCursor) {
  Settle();
  for (int i = 0; i < 50; ++i) {
    gScreen.cells[(i * 7) % 25][(i * 13) % 80] = {static_cast<std::uint8_t>('a' + i % 26), 0x1F};
    gScreen.cursorColumn = (i * 31) % 80;
    gScreen.cursorRow = (i * 3) % 25;
    Render();
    EXPECT_EQ(model_.cursorColumn, gScreen.cursorColumn);
    EXPECT_EQ(model_.cursorRow, gScreen.cursorRow);
  }
}

TEST_F(ScreenRenderer, ShortWindowFollowsTheCursorOntoTheBottomRow) {
  options_.windowRows = 24;
  WriteText(0, 0, "first row", 0x07);
  WriteText(0, 24, "last row", 0x07);
  gScreen.cursorRow = 23;
  std::string out = Render();
  EXPECT_EQ(WithoutSequences(out).find("last row"), std::string::npos);  // row 25 not in view
  EXPECT_NE(out.find("first row"), std::string::npos);
  EXPECT_EQ(model_.viewTop, 0);

  // The cursor goes to row 25: the view moves down a row, drawn whole.
  gScreen.cursorRow = 24;
  gScreen.cursorColumn = 8;
  out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << Escaped(out);
  EXPECT_NE(out.find("last row"), std::string::npos);
  EXPECT_EQ(WithoutSequences(out).find("first row"), std::string::npos);
  EXPECT_EQ(model_.viewTop, 1);
  EXPECT_TRUE(out.ends_with("\x1b[24Hlast row")) << Escaped(out);  // the window's 24th row
  EXPECT_EQ(Render(), "");                                         // nothing moved

  // A change within the view is drawn in the terminal's rows.
  WriteText(0, 12, "X", 0x07);
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[12HX\x1b[24;9H"));

  gScreen.cursorRow = 3;  // back up: rows 1-24 again
  out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("first row"), std::string::npos);
  EXPECT_EQ(model_.viewTop, 0);
}

TEST_F(ScreenRenderer, TooSmallWindowShowsOnlyTheSizeNeeded) {
  struct Window {
    int columns, rows;
  };
  for (const Window window : {Window{60, 20}, Window{79, 40}, Window{120, 23}, Window{12, 3}}) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    WriteText(0, 0, "ZZZ", 0x1E);
    options_.windowColumns = window.columns;
    options_.windowRows = window.rows;
    const std::string name = std::to_string(window.columns) + " x " + std::to_string(window.rows);
    const std::string out = Render();
    EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[?7l\x1b[r\x1b[H\x1b[2J")) << name;
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << name;
    const std::string text = WithoutSequences(out);
    EXPECT_EQ(text.find("ZZZ"), std::string::npos) << name;
    // Every line fits the window, and no more lines than it has rows.
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    EXPECT_LE(static_cast<int>(lines.size()), window.rows) << name;
    for (const std::string& line : lines) {
      EXPECT_LE(static_cast<int>(line.size()), window.columns) << name << ": " << line;
    }
    std::string joined;
    for (const std::string& line : lines) joined += line + " ";
    if (window.rows >= 4 && window.columns >= 40) {
      EXPECT_NE(joined.find("at least 80 x 24"), std::string::npos) << joined;
      EXPECT_NE(joined.find("This window is " + name), std::string::npos) << joined;
    }
    // Changes meanwhile draw nothing; bells still ring.
    WriteText(0, 1, "more", 0x07);
    gScreen.bellsPending = 1;
    EXPECT_EQ(Render(), "\a") << name;
    gScreen.bellsPending = 0;
  }
  // Large enough again: the whole screen, drawn anew.
  options_.windowColumns = 80;
  options_.windowRows = 24;
  const std::string out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("ZZZ"), std::string::npos);
  EXPECT_NE(out.find("more"), std::string::npos);
  EXPECT_FALSE(model_.sizeNotice);
}

TEST_F(ScreenRenderer, UnknownWindowSizeCountsAsLargeEnough) {
  options_.windowColumns = 0;
  options_.windowRows = 0;
  EXPECT_FALSE(WindowTooSmall(options_));
  WriteText(0, 24, "bottom", 0x07);
  EXPECT_NE(Render().find("bottom"), std::string::npos);
  options_.windowColumns = 80;
  options_.windowRows = 23;
  EXPECT_TRUE(WindowTooSmall(options_));
}

TEST_F(ScreenRenderer, RestoreGivesTheTerminalBack) {
  gScreen.cursorRow = 17;
  gScreen.cursorColumn = 40;
  Settle();  // the cursor is shown: it is not shown a second time
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[0 q\x1b[18H\r\n"));
  EXPECT_FALSE(model_.known);
  options_.linuxConsole = true;  // after the restore, nothing is known of the cursor
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[?0c\x1b[?25h\x1b[18H\r\n"));
  gScreen.cursorStart = 0x20;  // hidden
  Settle();
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[?0c\x1b[?25h\x1b[18H\r\n"));
}

TEST_F(ScreenRenderer, RestoreGivesBackTheCursorStyleTheTerminalHad) {
  options_.savedCursorStyle = 6;  // a steady bar
  gScreen.cursorRow = 24;
  options_.windowRows = 24;  // rows 2-25 in view: the cursor is on the window's 24th row
  Settle();
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[6 q\x1b[24H\r\n"));
  // After the size notice (the cursor hidden), the line after it.
  options_.savedCursorStyle = 0;
  options_.windowColumns = 70;
  Settle();
  ASSERT_TRUE(model_.sizeNotice);
  const std::string out = RenderRestore(gScreen, model_, options_);
  EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[")) << Escaped(out);
  EXPECT_TRUE(out.ends_with("H\r\n")) << Escaped(out);
  EXPECT_EQ(out.find("\x1b[24H"), std::string::npos) << Escaped(out);
}

TEST(ErasesInBackground, FromTheTerminalsName) {
  struct Term {
    const char* name;
    bool erases;
  };
  const Term terms[] = {
      {"xterm", true},
      {"xterm-256color", true},
      {"xterm-kitty", true},
      {"tmux-256color", true},
      {"rxvt-unicode-256color", true},
      {"vte-256color", true},
      {"linux", true},
      {"alacritty", true},
      {"kitty", true},
      {"foot", true},
      {"foot-extra", true},
      {"st-256color", true},
      {"st", true},
      {"screen", false},
      {"screen-256color", false},
      {"screen.xterm-256color", false},
      {"st52", false},
      {"vt100", false},
      {"dumb", false},
      {"", false},
      {"linux2", false},
  };
  for (const Term& term : terms) EXPECT_EQ(ErasesInBackground(term.name), term.erases) << term.name;
  EXPECT_FALSE(ErasesInBackground(nullptr));
}

}  // namespace
