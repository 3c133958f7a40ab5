// Answers of the terminal to the program's queries, picked out of its input.
// Pure functions, so that the forms terminals answer in are tested as tables.
#pragma once

#include <string>
#include <string_view>

// The terminal's answer to the cursor style query (DECRQSS for DECSCUSR,
// ESC P $ q SP q ESC \): ESC P 1 $ r N SP q ESC \ with the style N, or
// ESC P 0 $ r ESC \ when the terminal refuses the query.
struct CursorStyleAnswer {
  bool found = false;  // a whole answer was there (and is taken out of the input)
  int style = -1;      // the DECSCUSR style it names; -1 when it names none
};

// The query itself.
inline constexpr const char* kCursorStyleQuery = "\x1bP$q q\x1b\\";

// Looks for a whole answer in `input`; when there is one, takes it out, so
// that what remains are the keys typed meanwhile.
CursorStyleAnswer TakeCursorStyleAnswer(std::string& input);

// Whether the terminal repeats a character (REP, CSI n b) is seen by where its
// cursor stands after the probe: at column 1, a box line (a glyph of several
// bytes in UTF-8) and a REP of it, a space and a REP of it, then a cursor
// position request. A terminal that repeats every glyph answers column 5; one
// that repeats only single-byte ones (tmux 3.3) column 4; one that ignores
// REP column 3. The cells it writes are cleared by the first frame.
inline constexpr const char* kRepeatProbe = "\r\xe2\x94\x80\x1b[b \x1b[b\x1b[6n";

enum class RepeatProbeAnswer : signed char { kNone, kEveryGlyph, kAsciiOnly, kNoRepeat };

// Looks for the position report (ESC [ row ; column R) that answers the probe;
// when there is one, takes it out of `input`. A report of another column
// (perhaps a modified function key) is left for the key decoder.
RepeatProbeAnswer TakeRepeatProbeAnswer(std::string& input);

// Which glyphs to repeat with REP: as the probe answered; without an answer,
// from TERM: every glyph in the xterm family, single-byte glyphs in tmux's
// (whose REP repeats no other); none under GNU screen, the Linux console and
// names not known.
enum class RepeatUse : signed char { kNone, kAscii, kEveryGlyph };
RepeatUse UsesRepeat(RepeatProbeAnswer answer, const char* term);
