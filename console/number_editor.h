// Editing a whole number in an input field: the line editor's field and keys
// on the number's decimal text, which is checked and converted on Enter.
#pragma once

#include <cstdint>

// As EditLine; End, PgUp and PgDn do nothing here. Returns the digits typed as
// a number (0 above 2147483647), or `initial` when the text is anything but a
// plain run of digits. An empty field gives 0.
std::int32_t EditNumber(std::int16_t column, std::int16_t row, std::int16_t maxLength,
                        std::int16_t background, std::int16_t foreground, std::int32_t initial);
