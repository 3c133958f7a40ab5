#include "console/markup_writer.h"

#include "console/ansi_interpreter.h"
#include "console/console_services.h"

namespace {

constexpr char kBacktick = '`';
constexpr char kTab = 9;
constexpr char kFormFeed = 12;
constexpr char kEscape = 27;
constexpr int kTabStop = 8;
constexpr std::uint8_t kBlinkingRed = 20;  // above 15: blink, low four bits red

// A tab writes at least one space, then up to the next column divisible by 8.
void WriteTab() {
  do {
    PutChar(' ');
  } while (CursorColumn() % kTabStop != 0);
}

void ApplyBackgroundCode(char digit) {
  if (digit >= '0' && digit <= '8') SetBackground(static_cast<std::uint8_t>(digit - '0'));
}

// Foreground colour of a code character, or -1 when it is no foreground code.
int ForegroundOfCode(char code) {
  if (code >= '1' && code <= '9') return code - '0';
  switch (code) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
      return 15;
    case '*':
      return 0;
    case 'b':
      return kBlinkingRed;
    default:
      return -1;
  }
}

// Applies the code at text[i] (the character after a backtick); returns the
// index of the first character after the code.
std::size_t ApplyCode(const Str& text, std::size_t i) {
  const char code = text[i];
  if (const int colour = ForegroundOfCode(code); colour >= 0) {
    SetForeground(static_cast<std::uint8_t>(colour));
  } else if (code == 'r') {
    // A background code cut off by the end of the string does nothing.
    if (i + 1 < text.size()) ApplyBackgroundCode(text[i + 1]);
    return i + 2;
  } else if (code == 'C' || code == 'c') {
    ClearScreen();
    ResetEscapeCollection();
    PutLine();
    PutLine();
  } else if (code == '\\') {
    PutLine();
  }
  return i + 1;  // any other code character is swallowed without effect
}

}  // namespace

void WriteCodes(const Str& text) {
  ResetEscapeCollection();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == kBacktick) {
      // A lone backtick at the very end shows nothing.
      i = i + 1 < text.size() ? ApplyCode(text, i + 1) : i + 1;
      continue;
    }
    if (c == kFormFeed) {
      ClearScreen();
    } else if (c == kTab) {
      WriteTab();
    } else if (c == kEscape) {
      BeginEscape();
    } else if (!TakeEscapeChar(c)) {
      PutChar(c);
    }
    ++i;
  }
}

void WriteCodesLn(const Str& text) {
  WriteCodes(text);
  PutLine();
}

Str StripCodes(const Str& text) {
  Str visible;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != kBacktick) {
      visible += text[i];
      ++i;
      continue;
    }
    // The backtick and its code character go; after R or r one more.
    const bool background = i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'R');
    i += background ? 3 : 2;
  }
  return visible;
}

Str CenterCodes(const Str& text, std::int16_t width) {
  const int visible = static_cast<int>(StripCodes(text).size());
  const int padding = (width - visible) / 2;  // truncates toward zero
  const Str pad = padding > 0 ? Str(static_cast<std::size_t>(padding), ' ') : Str();
  return pad + text + pad;
}
