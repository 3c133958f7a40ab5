#include "console/number_editor.h"

#include "console/console_services.h"
#include "console/edit_field.h"
#include "files/text_utils.h"

namespace {

constexpr std::int64_t kLargestValue = 2147483647;

// The value of a plain run of decimal digits; 0 when it exceeds 32 bits;
// `fallback` when any character is no digit.
std::int32_t DigitsValue(const Str& text, std::int32_t fallback) {
  std::int64_t value = 0;
  bool tooLarge = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    value = 10 * value + (text[i] - '0');
    if (value > kLargestValue) {
      tooLarge = true;
      value = 0;  // keeps the sum small; only the digit check goes on
    }
  }
  return tooLarge ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t EditNumber(std::int16_t column, std::int16_t row, std::int16_t maxLength,
                        std::int16_t background, std::int16_t foreground, std::int32_t initial) {
  EditField field =
      OpenField(column, row, maxLength, background, foreground, IntToStr(initial), false);
  RunFieldKeys(field);
  Str text = field.text;
  TrimRight(text);
  if (text.empty()) text = "0";
  const std::int32_t result = DigitsValue(text, initial);
  CloseField(field);
  // The text as typed, even when the result fell back to the initial value.
  PutText(text);
  WriteSpaces(field.maxLength - static_cast<int>(text.size()) + 1);
  return result;
}
