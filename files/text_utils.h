// Small operations on the program's strings and numbers: trimming and padding
// for the field editors, bounding a typed number, number-to-text conversions
// for prompts and the error log, and upper-casing a typed directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/short_string.h"

// Removes trailing characters of code 32 or less (spaces and control characters).
void TrimRight(Str& s);

// The upper bound is applied first, so a low bound above the high one wins.
std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high);

// Shortest decimal text, "-" in front of a negative value.
Str IntToStr(std::int32_t n);

// At least two digits: 7 gives "07"; 123 stays "123".
Str TwoDigitStr(std::uint16_t n);

// Appends spaces until s is `width` characters long.
void PadRight(Str& s, std::int32_t width);

// Decimal text with "," between groups of three digits: 1234567 gives "1,234,567".
Str IntToCommaStr(std::int32_t n);

Str ReverseStr(const Str& s);

// Only the letters a to z change; code page 437 letters stay as they are.
Str UpperStr(const Str& s);

// A number of milliseconds as seconds, as a person writes them: whole seconds
// without a point ("2"), else no more decimals than needed ("0.5", "1.25",
// "0.001"); a negative count is "0".
std::string MillisecondsAsSeconds(long long milliseconds);
