/*
 * Trims, pads and converts strings, and bounds numbers. IntToStr supplies the digits that
 * TwoDigitStr pads and IntToCommaStr groups; IntToCommaStr builds its result backwards and has
 * ReverseStr turn it round. The functions share no state, so they need no order of calls.
 */
#include "files/text_utils.h"

#include <string>

void TrimRight(Str& s) {
  while (!s.empty() && s.byte(s.size() - 1) <= 32) s.PopBack();
}

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value > high) value = high;
  if (value < low) value = low;
  return value;
}

Str IntToStr(std::int32_t n) {
  return Str(std::to_string(n));
}

Str TwoDigitStr(std::uint16_t n) {
  Str text = IntToStr(n);
  return text.size() == 1 ? "0" + text : text;
}

void PadRight(Str& s, std::int32_t width) {
  // The string cannot grow past its cap, so a wider field stops there.
  while (static_cast<std::int32_t>(s.size()) < width && s.size() < Str::kMaxLength) s += ' ';
}

Str IntToCommaStr(std::int32_t n) {
  const Str text = IntToStr(n);
  // The sign stays in front of the groups: -1000 gives "-1,000", never "-,100".
  const std::size_t signLength = n < 0 ? 1 : 0;
  const Str digits = text.Substr(signLength);
  if (digits.size() < 4) return text;
  Str reversed;
  int inGroup = 0;
  // The test comes before the decrement, so the unsigned index reaches 0 and stops without
  // wrapping.
  for (std::size_t i = digits.size(); i-- > 0;) {
    reversed += digits[i];
    // i > 0 holds back a comma beyond the leading digit: 123456 gathers "654,321", not "654,321,".
    if (++inGroup == 3 && i > 0) {
      reversed += ',';
      inGroup = 0;
    }
  }
  return text.Substr(0, signLength) + ReverseStr(reversed);
}

Str ReverseStr(const Str& s) {
  return Str(std::string(s.str().rbegin(), s.str().rend()));
}

Str UpperStr(const Str& s) {
  Str upper = s;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 32);
  }
  return upper;
}

std::string MillisecondsAsSeconds(long long milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  std::string text = std::to_string(milliseconds / 1000);
  long long fraction = milliseconds % 1000;
  if (fraction == 0) return text;
  // A fraction of 50 becomes 1050, then "050".
  std::string digits = std::to_string(1000 + fraction).substr(1);  // three, leading zeros kept
  // Zero has already returned, so some digit stays: "050" becomes "05".
  digits.erase(digits.find_last_not_of('0') + 1);
  return text + "." + digits;
}
