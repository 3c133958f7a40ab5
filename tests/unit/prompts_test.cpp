// The key choice and pause prompts with scripted keys.
#include "console/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "platform/keyboard.h"
#include "platform/pc_keys.h"
#include "platform/screen_memory.h"
#include "tests/unit/test_support.h"

namespace {

using namespace pc_key;  // the key codes the tests type

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
};

TEST_F(Prompts, GetChoiceWaitsForAnAllowedKey) {
  struct Case {
    const char* allowed;
    std::vector<int> keys;
    char key;
  } cases[] = {
      {"YDN", {'n'}, 'N'},
      {"YDN", {kEnter}, 'Y'},               // Enter picks the first
      {"YDN", {'x', kEsc, '5', 'd'}, 'D'},  // the others are passed over
      {"yn", {'N'}, 'N'},                   // case ignored on both sides
      {"yn", {kEnter}, 'Y'},
      {"IQ", {0, 73}, 'I'},   // PgUp's scan code is an I
      {"IQ", {0, 81}, 'Q'},   // PgDn's a Q
      {"YDN", {0, 68}, 'D'},  // F10's a D
  };
  for (const auto& c : cases) {
    SetUp();
    MoveCursor(10, 4);
    ScriptKeys(c.keys);
    ScriptKeys({'!'});  // must be left unread
    char key = '?';
    GetChoice(key, c.allowed);
    EXPECT_EQ(key, c.key) << c.allowed;
    EXPECT_EQ(ReadKeyCode(), '!') << c.allowed;
    EXPECT_EQ(ScreenRowText(4), std::string(80, ' ')) << "nothing echoed";
    EXPECT_EQ(CursorColumn(), 10);
  }
}

TEST_F(Prompts, GetChoiceWithNothingAllowedIgnoresEnter) {
  // Enter gives nothing to return, so the prompt waits on until the input ends.
  EXPECT_EXIT(
      {
        ScriptKeys({kEnter, kEnter});
        char key = '?';
        GetChoice(key, "");
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(Prompts, MorePromptErasesItselfAtColumnOne) {
  SetBackground(1);
  MoveCursor(1, 7);
  ScriptKeys({' '});
  MorePrompt();
  EXPECT_EQ(ScreenRowText(7), std::string(80, ' '));
  for (int column = 1; column <= 8; ++column) EXPECT_EQ(ScreenAttribute(column, 7), 0x1B);
  EXPECT_EQ(ScreenAttribute(9, 7), 0x07);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CurrentAttribute(), 0x1B);  // light cyan stays
}

TEST_F(Prompts, MorePromptWrappedOverTheLineEndStaysOnItsFirstLine) {
  MoveCursor(75, 7);
  ScriptKeys({' '});
  MorePrompt();
  // "  [MOR" at 75-80 in its colours; "E]" went to the next line and was wiped.
  EXPECT_EQ(ScreenRowText(7).substr(74), "  [MOR");
  const std::uint8_t colours[] = {0x02, 0x02, 0x0B, 0x09, 0x09, 0x09};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ScreenAttribute(75 + i, 7), colours[i]) << i;
  EXPECT_EQ(ScreenRowText(8), std::string(80, ' '));
  EXPECT_EQ(CursorRow(), 8);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(Prompts, ExtendedKeyAtMoreLeavesItsScanCodePending) {
  ScriptKeys({0, 81});
  MorePrompt();
  char key = '?';
  GetChoice(key, "IQ");
  EXPECT_EQ(key, 'Q');
}

}  // namespace
