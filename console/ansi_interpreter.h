// ANSI escape sequences inside markup strings: the writer hands every character
// of a sequence (escape, bracket, parameters, final character) to the collector
// here instead of writing it, and a complete sequence is carried out on the
// console: cursor moves, saving and restoring the cursor, clearing, colours.
// ANSI colour numbers are mapped onto the sixteen PC text colours, bold picking
// the bright half of the palette.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct AnsiState {
  // Collection, reset at the start of every WriteCodes call.
  bool inEscape = false;       // a sequence is being collected
  bool expectBracket = false;  // the character after the escape is still to come
  Str escapeText;              // from the bracket on; Str keeps only the first 255

  // Outlive one sequence: set by parameters 1 and 5, cleared by 0 and by the
  // collection resets.
  bool bold = false;
  bool blink = false;
  // ANSI colour number (0-7) of the last foreground a sequence chose.
  std::uint16_t lastFg = 0;

  // Flags of one m or J sequence.
  bool resetSeen = false;
  bool attrSeen = false;
  bool fgSet = false;
  bool bgSet = false;

  // Cursor position stored by the s sequence; 0, 0 (off the screen) until then.
  std::uint16_t savedColumn = 0;
  std::uint16_t savedRow = 0;
};

extern AnsiState gAnsi;

// Carries out one collected sequence: bracket, parameters, final character.
void RunAnsiSequence(const Str& text);

// Applies one numeric parameter of an m or J sequence.
void SetAnsiAttribute(std::int16_t n);

// --- Hooks of the markup writer ---------------------------------------------

// No sequence under way, collected text dropped, bold and blink off.
void ResetEscapeCollection();

// An escape character (27) arrived: a sequence may begin.
void BeginEscape();

// Offers an ordinary character (not a backtick, form feed, tab or escape) to
// the collector. Returns false when no sequence is under way, so that the
// writer writes the character itself.
bool TakeEscapeChar(char c);
