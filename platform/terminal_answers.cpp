#include "platform/terminal_answers.h"

#include <string_view>

namespace {

constexpr std::string_view kStringStart = "\x1bP";
constexpr std::string_view kStringEnd = "\x1b\\";
constexpr int kLargestStyle = 255;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The style of an answer's body ("1$r2 q"): the digits before " q" after "$r".
// Terminals differ on the digit before "$r" (DEC and xterm have used both 0
// and 1 for a valid request), so only the part after it counts.
int StyleOf(std::string_view body) {
  const std::size_t report = body.find("$r");
  if (report == std::string_view::npos) return -1;
  std::string_view setting = body.substr(report + 2);
  if (!setting.ends_with(" q")) return -1;
  setting.remove_suffix(2);
  if (setting.empty() || setting.size() > 3) return -1;
  int style = 0;
  for (char c : setting) {
    if (!IsDigit(c)) return -1;
    style = style * 10 + (c - '0');
  }
  return style <= kLargestStyle ? style : -1;
}

}  // namespace

CursorStyleAnswer TakeCursorStyleAnswer(std::string& input) {
  CursorStyleAnswer answer;
  for (std::size_t from = 0;;) {
    const std::size_t start = input.find(kStringStart, from);
    if (start == std::string::npos) return answer;
    const std::size_t end = input.find(kStringEnd, start + kStringStart.size());
    if (end == std::string::npos) return answer;  // not whole yet
    const std::string_view body = std::string_view(input).substr(start + kStringStart.size(),
                                                                 end - start - kStringStart.size());
    // Another control string (not an answer to this query) stays for the key
    // decoder, which swallows it.
    if (body.find("$r") == std::string_view::npos) {
      from = end + kStringEnd.size();
      continue;
    }
    answer.found = true;
    answer.style = StyleOf(body);
    input.erase(start, end + kStringEnd.size() - start);
    return answer;
  }
}

namespace {

// The digits at `at` as a number; `at` moves past them. -1 when there are none.
int NumberAt(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  int number = 0;
  while (at < text.size() && IsDigit(text[at]) && at - start < 4) {
    number = number * 10 + (text[at] - '0');
    ++at;
  }
  return at == start ? -1 : number;
}

// The column of a position report that starts at `start` (ESC [), with its
// length; -1 when the bytes there are not one.
int ReportedColumn(std::string_view input, std::size_t start, std::size_t& length) {
  std::size_t at = start + 2;
  if (NumberAt(input, at) < 0 || at >= input.size() || input[at] != ';') return -1;
  ++at;
  const int column = NumberAt(input, at);
  if (column < 0 || at >= input.size() || input[at] != 'R') return -1;
  length = at + 1 - start;
  return column;
}

}  // namespace

RepeatProbeAnswer TakeRepeatProbeAnswer(std::string& input) {
  // The columns the probe's four cells leave the cursor in.
  constexpr int kAfterEveryGlyph = 5;
  constexpr int kAfterAsciiOnly = 4;
  constexpr int kAfterNone = 3;
  for (std::size_t start = input.find("\x1b["); start != std::string::npos;
       start = input.find("\x1b[", start + 1)) {
    std::size_t length = 0;
    const int column = ReportedColumn(input, start, length);
    if (column != kAfterEveryGlyph && column != kAfterAsciiOnly && column != kAfterNone) continue;
    input.erase(start, length);
    return column == kAfterEveryGlyph  ? RepeatProbeAnswer::kEveryGlyph
           : column == kAfterAsciiOnly ? RepeatProbeAnswer::kAsciiOnly
                                       : RepeatProbeAnswer::kNoRepeat;
  }
  return RepeatProbeAnswer::kNone;
}

RepeatUse UsesRepeat(RepeatProbeAnswer answer, const char* term) {
  switch (answer) {
    case RepeatProbeAnswer::kEveryGlyph:
      return RepeatUse::kEveryGlyph;
    case RepeatProbeAnswer::kAsciiOnly:
      return RepeatUse::kAscii;
    case RepeatProbeAnswer::kNoRepeat:
      return RepeatUse::kNone;
    case RepeatProbeAnswer::kNone:
      break;
  }
  if (term == nullptr) return RepeatUse::kNone;
  const std::string_view name(term);
  if (name.starts_with("xterm")) return RepeatUse::kEveryGlyph;
  if (name.starts_with("tmux")) return RepeatUse::kAscii;
  return RepeatUse::kNone;
}
