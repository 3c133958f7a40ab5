// Code page 437, the PC's character set, and its Unicode forms: the glyphs the
// PC shows for every byte, including the graphic forms of the control bytes
// 1-31 and 127 (byte 0 shows as a space).
#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 form of `byte`'s glyph to `out`.
void AppendCp437AsUtf8(std::uint8_t byte, std::string& out);

// The code page 437 byte for a Unicode character typed or named on the host:
// ASCII stays as it is, and the characters of bytes 128-255 give those bytes.
// The graphic forms of the control bytes do not turn back into control bytes.
// Returns -1 where code page 437 has no such character.
int UnicodeToCp437(char32_t character);
