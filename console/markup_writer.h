// The colour-code markup of every text on the screen: ordinary characters mixed
// with codes of a backtick and one character (the background code takes one
// more) that set the text or background colour, clear the screen or end the
// line. ANSI escape sequences inside the text are carried out (ansi_interpreter.h).
#pragma once

#include <cstdint>

#include "platform/short_string.h"

// Writes a markup string at the cursor in the current colours; no line end.
void WriteCodes(const Str& text);

// WriteCodes, then a line end.
void WriteCodesLn(const Str& text);

// The visible text: every code removed. Form feed, tab and ANSI sequences stay.
Str StripCodes(const Str& text);

// `text` with the same run of spaces before and after it, so that its visible
// text stands in the middle of a field `width` columns wide.
Str CenterCodes(const Str& text, std::int16_t width);
