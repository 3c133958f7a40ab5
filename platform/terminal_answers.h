// Answers of the terminal to the program's queries, picked out of its input.
// Pure functions, so that the forms terminals answer in are tested as tables.
#pragma once

#include <string>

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
