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
