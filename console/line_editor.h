// Editing one line of text in place: an input field in its own colours with
// the proposed value in it, keys until Enter or Esc, then the field repainted
// as ordinary text. The first typed key replaces the whole value; insert and
// overwrite modes show as underline and block cursor. The numeric field editor
// runs the same field and key loop (console/edit_field.h).
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct EditorState {
  // Shared by both field editors and kept from one field to the next; Ins flips it.
  bool insertMode = true;
};

extern EditorState gEditor;

// Edits a field of `maxLength` characters at (column, row), or at the cursor
// when either is 0 or less. The colours apply only when `background` > 0.
// Returns the text with trailing blanks removed; after Esc, `initial` trimmed.
// The caller keeps column + maxLength at most 80.
Str EditLine(std::int16_t column, std::int16_t row, std::int16_t maxLength, std::int16_t background,
             std::int16_t foreground, const Str& initial);
