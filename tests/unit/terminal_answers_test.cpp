// The terminal's answer to the cursor style query, picked out of its input
// with the keys typed meanwhile left over.
#include "platform/terminal_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CursorStyleAnswer, FormsTerminalsAnswerIn) {
  struct Case {
    std::string input;
    bool found;
    int style;
    std::string left;  // the input afterwards
  };
  const Case cases[] = {
      {"\x1bP1$r2 q\x1b\\", true, 2, ""},  // a steady block
      {"\x1bP1$r6 q\x1b\\", true, 6, ""},  // a steady bar
      {"\x1bP0$r4 q\x1b\\", true, 4, ""},  // the other digit some terminals give
      {"\x1bP1$r0 q\x1b\\", true, 0, ""},
      {"\x1bP0$r\x1b\\", true, -1, ""},  // the query refused
      {"\x1bP1$r\x1b\\", true, -1, ""},
      {"\x1bP1$r2 m\x1b\\", true, -1, ""},  // an answer of another setting
      {"\x1bP1$rx q\x1b\\", true, -1, ""},
      {"ab\x1bP1$r2 q\x1b\\cd", true, 2, "abcd"},  // keys typed around it stay
      {"\x1b[A\x1bP1$r3 q\x1b\\", true, 3, "\x1b[A"},
      {"\x1bP1$r2 q", false, -1, "\x1bP1$r2 q"},  // not whole yet
      {"\x1bP1$", false, -1, "\x1bP1$"},
      {"", false, -1, ""},
      {"typed", false, -1, "typed"},
      // Another control string first: left for the key decoder.
      {"\x1bPother\x1b\\\x1bP1$r5 q\x1b\\", true, 5, "\x1bPother\x1b\\"},
  };
  for (const Case& c : cases) {
    std::string input = c.input;
    const CursorStyleAnswer answer = TakeCursorStyleAnswer(input);
    EXPECT_EQ(answer.found, c.found) << c.input;
    EXPECT_EQ(answer.style, c.style) << c.input;
    EXPECT_EQ(input, c.left) << c.input;
  }
}

}  // namespace
