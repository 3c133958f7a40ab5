// The field and key loop that the line editor and the numeric field editor
// share: a field's state while it is edited, opening it, its keys and closing
// it. Private to console/ (and its tests); callers edit with EditLine or
// EditNumber.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct EditField {
  int column = 1;  // field origin; the field covers column .. column + maxLength
  int row = 1;
  int maxLength = 0;
  std::uint8_t callerBackground = 0;
  Str text;
  Str initialText;  // as passed, not shortened: what Esc brings back
  bool firstKey = true;
  bool endKeys = true;  // End, PgUp and PgDn act (text field) or are ignored (number field)
};

// Takes the caller's background, paints the field with `initialText` cut to
// its width, puts the cursor on its first cell and shows the mode's shape.
EditField OpenField(std::int16_t column, std::int16_t row, std::int16_t maxLength,
                    std::int16_t background, std::int16_t foreground, const Str& initialText,
                    bool endKeys);

// Handles keys until Enter (the text stays as edited) or Esc (the text becomes
// the initial text). Trailing blanks are left for the caller to trim.
void RunFieldKeys(EditField& field);

// Hides the cursor, goes to the field's first cell and brings back the
// caller's background for the final repaint.
void CloseField(const EditField& field);

// Writes `count` spaces (none when it is 0 or less): the cells after the final text.
void WriteSpaces(int count);
