// Editing one line of text in place: an input field in its own colours with
// the proposed value in it, keys until Enter or Esc, then the field repainted
// as ordinary text. The first typed key replaces the whole value; insert and
// overwrite modes show as underline and block cursor. The numeric field editor
// runs the same field and key loop (number_editor.h).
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

// --- The field and key loop shared with EditNumber --------------------------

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
