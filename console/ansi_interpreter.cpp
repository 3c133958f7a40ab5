#include "console/ansi_interpreter.h"

#include <string_view>

#include "console/console_services.h"

AnsiState gAnsi;

namespace {

constexpr char kEscape = 27;
constexpr char kCarriageReturn = 13;
constexpr int kLastColumn = 80;
constexpr int kLastRow = 25;
constexpr std::uint8_t kBlinkFlag = 128;  // SetForeground: 128 + colour blinks

// PC colour numbers of the ANSI colours 0-7: black, red, green, yellow, blue,
// magenta, cyan, white.
constexpr std::uint16_t kAnsiNormal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint16_t kAnsiBright[8] = {8, 12, 10, 14, 9, 13, 11, 15};

bool IsTerminator(char c) {
  return c == 14 || std::string_view("ABCDHJKfkmsu").find(c) != std::string_view::npos;
}

// --- Reading parameters at fixed positions (1-based, position 1 = bracket) ---

bool DigitAt(const Str& text, std::size_t position) {
  if (position < 1 || position > text.size()) return false;
  return text[position - 1] >= '0' && text[position - 1] <= '9';
}

int DigitValue(const Str& text, std::size_t position) {
  return text[position - 1] - '0';
}

// One or two digits from `position` on; `fallback` when there is none.
int NumberAt(const Str& text, std::size_t position, int fallback) {
  if (!DigitAt(text, position)) return fallback;
  int value = DigitValue(text, position);
  if (DigitAt(text, position + 1)) value = 10 * value + DigitValue(text, position + 1);
  return value;
}

// Moves out of bounds are dropped whole, never clamped.
void MoveBy(int columns, int rows) {
  const int column = CursorColumn() + columns;
  const int row = CursorRow() + rows;
  if (column < 1 || column > kLastColumn || row < 1 || row > kLastRow) return;
  MoveCursor(column, row);
}

void MoveToPosition(const Str& text) {
  const int row = NumberAt(text, 2, 1);
  std::size_t columnAt = 3;  // the separator after the row is skipped, whatever it is
  if (DigitAt(text, 2)) columnAt = DigitAt(text, 3) ? 5 : 4;
  int column = 1;
  if (columnAt < text.size()) column = NumberAt(text, columnAt, 1);
  MoveCursor(column, row);  // off the screen (row 0, say) is ignored
}

void CloseAttributeSequence() {
  AnsiState& a = gAnsi;
  if (a.resetSeen) {
    if (!a.fgSet && !a.bgSet) {
      SetForeground(7);
      SetBackground(0);
      a.lastFg = 7;
    }
    if (a.bgSet && !a.fgSet) {
      SetForeground(7);
      a.lastFg = 7;
    }
    if (a.bold && !a.fgSet) SetForeground(kAnsiBright[a.lastFg]);
    if (a.blink && !a.fgSet) SetForeground(kAnsiNormal[a.lastFg] + kBlinkFlag);
    if (a.blink && a.bold && !a.fgSet) SetForeground(kAnsiBright[a.lastFg] + kBlinkFlag);
    if (a.fgSet && !a.bgSet) SetBackground(0);
  }
  if (!a.attrSeen) SetForeground(kAnsiBright[a.lastFg]);
  if (a.bold && !a.fgSet) SetForeground(kAnsiBright[a.lastFg]);
  a.resetSeen = a.attrSeen = a.fgSet = a.bgSet = false;
}

// Parameters of at most two digits from position 2 on; any other character
// separates them, and position 2 is read even when it holds the final character.
void RunAttributeSequence(const Str& text) {
  std::size_t p = 2;
  do {
    if (DigitAt(text, p)) {
      int value = DigitValue(text, p);
      ++p;
      if (DigitAt(text, p)) value = 10 * value + DigitValue(text, p);
      SetAnsiAttribute(static_cast<std::int16_t>(value));
    }
    ++p;
  } while (p < text.size());
  CloseAttributeSequence();
}

// The count of A, B, C and D: 1 unless positions 2 (and 3) hold digits.
int MoveCount(const Str& text) {
  return NumberAt(text, 2, 1);
}

}  // namespace

void RunAnsiSequence(const Str& text) {
  if (text.empty()) return;
  switch (text.back()) {
    case 'k':
    case 'K':
      ClearToLineEnd();
      break;
    case 'u':
      MoveCursor(gAnsi.savedColumn, gAnsi.savedRow);  // before any s: 0, 0, ignored
      break;
    case 's':
      gAnsi.savedColumn = static_cast<std::uint16_t>(CursorColumn());
      gAnsi.savedRow = static_cast<std::uint16_t>(CursorRow());
      break;
    case 'm':
    case 'J':
      RunAttributeSequence(text);
      break;
    case 'C':
      MoveBy(MoveCount(text), 0);
      break;
    case 'D':
      MoveBy(-MoveCount(text), 0);
      break;
    case 'A':
      MoveBy(0, -MoveCount(text));
      break;
    case 'B':
      MoveBy(0, MoveCount(text));
      break;
    case 'f':
    case 'H':
      MoveToPosition(text);
      break;
    default:
      // Not understood: shown as it came.
      PutText(text);
      PutLine();
      break;
  }
}

void SetAnsiAttribute(std::int16_t n) {
  AnsiState& a = gAnsi;
  if (n == 0) {
    a.resetSeen = a.attrSeen = true;
    a.bold = a.blink = false;
  } else if (n == 1) {
    a.bold = true;
  } else if (n == 2) {
    ClearScreen();
    a.attrSeen = true;
  } else if (n == 5) {
    a.blink = a.attrSeen = true;
  } else if (n >= 30 && n <= 37) {
    a.attrSeen = a.fgSet = true;
    a.lastFg = static_cast<std::uint16_t>(n - 30);
    const std::uint16_t colour = a.bold ? kAnsiBright[a.lastFg] : kAnsiNormal[a.lastFg];
    SetForeground(static_cast<std::uint8_t>(a.blink ? colour + kBlinkFlag : colour));
  } else if (n >= 40 && n <= 47) {
    a.attrSeen = a.bgSet = true;
    SetBackground(static_cast<std::uint8_t>(kAnsiNormal[n - 40]));
  }
}

void ResetEscapeCollection() {
  gAnsi.inEscape = false;
  gAnsi.expectBracket = false;
  gAnsi.escapeText = Str();
  gAnsi.bold = gAnsi.blink = false;
}

void BeginEscape() {
  gAnsi.inEscape = true;
  gAnsi.expectBracket = true;
  // A sequence left unfinished by this escape is dropped, not glued in front of
  // the new one.
  gAnsi.escapeText = Str();
}

bool TakeEscapeChar(char c) {
  if (!gAnsi.inEscape) return false;
  if (gAnsi.expectBracket && c != '[') {
    // Not a control sequence: the escape and the character after it are shown.
    ResetEscapeCollection();
    PutChar(kEscape);
    PutChar(c);
    return true;
  }
  gAnsi.expectBracket = false;
  gAnsi.escapeText += c;  // past 255 characters nothing more is kept
  if (c == kCarriageReturn) {
    // Ends collection unwritten; what was collected is dropped with it.
    gAnsi.inEscape = false;
    gAnsi.escapeText = Str();
  } else if (IsTerminator(c)) {
    gAnsi.inEscape = false;
    RunAnsiSequence(gAnsi.escapeText);
    gAnsi.escapeText = Str();
  }
  return true;
}
