// The terminal's answers to the cursor style query and the REP probe, picked
// out of its input with the keys typed meanwhile left over, and what the
// program decides from them.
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

TEST(RepeatProbeAnswer, PositionReportAfterTheProbe) {
  using enum RepeatProbeAnswer;
  struct Case {
    std::string input;
    RepeatProbeAnswer answer;
    std::string left;
  };
  const Case cases[] = {
      {"\x1b[12;5R", kEveryGlyph, ""},
      {"\x1b[12;4R", kAsciiOnly, ""},
      {"\x1b[1;3R", kNoRepeat, ""},
      {"\x1b[25;5R", kEveryGlyph, ""},
      {"ab\x1b[7;5Rcd", kEveryGlyph, "abcd"},  // keys typed around it stay
      {"\x1bP1$r2 q\x1b\\\x1b[4;3R", kNoRepeat, "\x1bP1$r2 q\x1b\\"},
      {"\x1b[A\x1b[4;4R", kAsciiOnly, "\x1b[A"},
      // A report of another column (Shift-F3: ESC [ 1 ; 2 R) is a key.
      {"\x1b[1;2R", kNone, "\x1b[1;2R"},
      {"\x1b[1;2R\x1b[9;5R", kEveryGlyph, "\x1b[1;2R"},
      {"\x1b[12;5", kNone, "\x1b[12;5"},  // not whole yet
      {"\x1b[;5R", kNone, "\x1b[;5R"},
      {"\x1b[5R", kNone, "\x1b[5R"},
      {"", kNone, ""},
      {"typed", kNone, "typed"},
  };
  for (const Case& c : cases) {
    std::string input = c.input;
    EXPECT_EQ(TakeRepeatProbeAnswer(input), c.answer) << c.input;
    EXPECT_EQ(input, c.left) << c.input;
  }
}

TEST(UsesRepeat, FromTheAnswerElseFromTerm) {
  using enum RepeatProbeAnswer;
  using Use = RepeatUse;
  struct Case {
    RepeatProbeAnswer answer;
    const char* term;
    RepeatUse use;
  };
  const Case cases[] = {
      // The probe's answer decides, whatever TERM says.
      {kEveryGlyph, "screen", Use::kEveryGlyph},
      {kEveryGlyph, nullptr, Use::kEveryGlyph},
      {kAsciiOnly, "xterm-256color", Use::kAscii},
      {kNoRepeat, "xterm-256color", Use::kNone},
      {kNoRepeat, "tmux-256color", Use::kNone},
      // No answer: the xterm family repeats every glyph, tmux's single bytes.
      {kNone, "xterm", Use::kEveryGlyph},
      {kNone, "xterm-256color", Use::kEveryGlyph},
      {kNone, "tmux", Use::kAscii},
      {kNone, "tmux-256color", Use::kAscii},
      {kNone, "linux", Use::kNone},
      {kNone, "screen", Use::kNone},
      {kNone, "screen-256color", Use::kNone},
      {kNone, "screen.xterm-256color", Use::kNone},
      {kNone, "vt100", Use::kNone},
      {kNone, "dumb", Use::kNone},
      {kNone, "", Use::kNone},
      {kNone, nullptr, Use::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsesRepeat(c.answer, c.term), c.use)
        << static_cast<int>(c.answer) << " " << (c.term ? c.term : "(no TERM)");
  }
}

}  // namespace
