#include "console/line_editor.h"

#include "console/console_services.h"
#include "console/cursor_shape.h"
#include "console/edit_field.h"
#include "console/markup_writer.h"
#include "files/text_utils.h"
#include "platform/pc_keys.h"

EditorState gEditor;

namespace {

constexpr int kLastColumn = 80;

int TextLength(const EditField& field) {
  return static_cast<int>(field.text.size());
}

// Spaces up to and including the field's last cell. The loop also ends at the
// screen's last column, so that a field that does not fit its row cannot make
// it run on for ever.
void BlankRestOfField(const EditField& field) {
  for (;;) {
    const int column = CursorColumn();
    PutChar(' ');
    if (column >= field.column + field.maxLength || column >= kLastColumn) return;
  }
}

// Shows the text from the field's first cell, blanks the rest and puts the
// cursor at `cursorColumn`.
void Redisplay(const EditField& field, int cursorColumn) {
  MoveCursor(field.column, field.row);
  PutText(field.text);
  BlankRestOfField(field);
  MoveCursor(cursorColumn, field.row);
}

void ShowModeCursor() {
  if (gEditor.insertMode) {
    HideCursor();
    UnderlineCursor();
  } else {
    BlockCursor();
  }
}

// The first typed key replaces the whole proposed value.
void ReplaceWithFirstKey(EditField& field, char c) {
  field.text = Str(1, c);
  PadRight(field.text, field.maxLength);
  MoveCursor(field.column, field.row);
  PutText(field.text);
  MoveCursor(field.column + 1, field.row);
}

void HandleExtendedKey(EditField& field, int x, std::uint8_t scanCode) {
  const int offset = x - field.column;  // 0-based text index under the cursor
  switch (scanCode) {
    case pc_key::kDelete:
      field.text.Erase(static_cast<std::size_t>(offset));  // none after the last character
      Redisplay(field, x);
      break;
    case pc_key::kInsert:
      gEditor.insertMode = !gEditor.insertMode;
      ShowModeCursor();
      break;
    case pc_key::kHome:
      MoveCursor(field.column, field.row);
      break;
    case pc_key::kPageUp:
      if (field.endKeys) MoveCursor(field.column, field.row);
      break;
    case pc_key::kEnd:
    case pc_key::kPageDown:
      if (field.endKeys) MoveCursor(field.column + TextLength(field), field.row);
      break;
    case pc_key::kLeft:
      if (x > field.column) MoveCursor(x - 1, field.row);
      break;
    case pc_key::kRight:
      if (offset < TextLength(field)) MoveCursor(x + 1, field.row);
      break;
    default:
      break;  // every other extended key is ignored
  }
}

void DeleteBeforeCursor(EditField& field, int x) {
  if (x <= field.column) return;
  field.text.Erase(static_cast<std::size_t>(x - field.column - 1));
  Redisplay(field, x - 1);
}

void TypeCharacter(EditField& field, int x, char c) {
  // On the field's last cell the character goes onto the text's last one.
  if (x >= field.column + field.maxLength) {
    x -= 1;
    MoveCursor(x, field.row);
  }
  const int offset = x - field.column;
  if (offset < 0) return;  // a field without room
  if (gEditor.insertMode) {
    field.text.Insert(static_cast<std::size_t>(offset), c);
    field.text.Truncate(static_cast<std::size_t>(field.maxLength));  // the last one falls off
    Redisplay(field, x + 1);
    return;
  }
  if (offset >= TextLength(field)) {
    field.text += c;
  } else {
    field.text[static_cast<std::size_t>(offset)] = c;
  }
  MoveCursor(x, field.row);
  PutChar(c);
}

}  // namespace

EditField OpenField(std::int16_t column, std::int16_t row, std::int16_t maxLength,
                    std::int16_t background, std::int16_t foreground, const Str& initialText,
                    bool endKeys) {
  EditField field;
  field.callerBackground = static_cast<std::uint8_t>(CurrentAttribute() >> 4);
  field.maxLength = maxLength > 0 ? maxLength : 0;
  field.text = initialText;
  field.text.Truncate(static_cast<std::size_t>(field.maxLength));
  field.initialText = initialText;
  field.endKeys = endKeys;
  if (column > 0 && row > 0) MoveCursor(column, row);
  field.column = CursorColumn();
  field.row = CursorRow();
  if (background > 0) {
    SetBackground(static_cast<std::uint8_t>(background));
    SetForeground(static_cast<std::uint8_t>(foreground));
  }
  // Plain characters: colour codes show as typed while editing.
  Redisplay(field, field.column);
  UnderlineCursor();
  ShowModeCursor();
  return field;
}

void RunFieldKeys(EditField& field) {
  for (;;) {
    const int x = CursorColumn();
    const std::uint8_t code = ReadKeyCode();
    // Backspace is no typed character even as the first key: it deletes.
    const bool typed = code != pc_key::kExtended && code != pc_key::kEnter &&
                       code != pc_key::kEsc && code != pc_key::kBackspace;
    if (field.firstKey && typed) {
      field.firstKey = false;
      ReplaceWithFirstKey(field, static_cast<char>(code));
      continue;
    }
    field.firstKey = false;
    if (code == pc_key::kEnter) return;
    if (code == pc_key::kEsc) {
      field.text = field.initialText;
      return;
    }
    if (code == pc_key::kExtended) {
      HandleExtendedKey(field, x, ReadKeyCode());
    } else if (code == pc_key::kBackspace) {
      DeleteBeforeCursor(field, x);
    } else {
      TypeCharacter(field, x, static_cast<char>(code));
    }
  }
}

void CloseField(const EditField& field) {
  HideCursor();
  MoveCursor(field.column, field.row);
  SetBackground(field.callerBackground);
}

void WriteSpaces(int count) {
  // A text wider than the field (an initial value brought back by Esc) gets none.
  for (int i = 0; i < count; ++i) PutChar(' ');
}

Str EditLine(std::int16_t column, std::int16_t row, std::int16_t maxLength, std::int16_t background,
             std::int16_t foreground, const Str& initial) {
  EditField field = OpenField(column, row, maxLength, background, foreground, initial, true);
  RunFieldKeys(field);
  Str result = field.text;
  TrimRight(result);
  CloseField(field);
  // Colour codes in the result take effect now; the blanks after it count only
  // the visible characters, so the field's colour goes from all its cells.
  WriteCodes(result);
  const int visible = static_cast<int>(StripCodes(result).size());
  WriteSpaces(field.maxLength - visible + 1);
  return result;
}
