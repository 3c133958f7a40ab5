/*
 * Works on the globals behind the console: it sets them back to their starting values, queues
 * keys, and reads the cells of gScreen, whose indexes start at 0 while callers count rows and
 * columns from 1.
 */
#include "tests/unit/test_support.h"

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "console/line_editor.h"
#include "platform/io_result.h"
#include "platform/keyboard.h"
#include "platform/screen_memory.h"

void ResetConsoleForTest() {
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gIo = IoState{};
  gAnsi = AnsiState{};
  gEditor = EditorState{};
  gKeyboard = KeyboardState{};
}

void ScriptKeys(const std::vector<int>& codes) {
  // Each code is narrowed to one byte.
  std::vector<unsigned char> bytes(codes.begin(), codes.end());
  KeyboardInject(bytes.data(), static_cast<int>(bytes.size()));
}

std::string ScreenRowText(int row) {
  std::string text;
  for (const auto& cell : gScreen.cells[row - 1]) text += static_cast<char>(cell.character);
  return text;
}

std::uint8_t ScreenAttribute(int column, int row) {
  return gScreen.cells[row - 1][column - 1].attribute;
}
