// ncurses as the yardstick: it is handed the same frames, cell by cell with the
// same colours, and what it writes for each refresh is counted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/bench/pty_scenes.h"

struct ReplayResult {
  bool ok = false;
  std::string error;
  std::vector<std::size_t> bytesPerFrame;  // the first one holds the start-up
  std::vector<std::string> outputPerFrame;
};

// "ncurses 6.4.20221231" or the like.
std::string NcursesVersion();

// Draws the frames in order with ncursesw for the terminal `term` (its
// terminfo entry), 80 x 25, into a file, one refresh per frame.
ReplayResult ReplayWithNcurses(const std::vector<const Frame*>& frames, const std::string& term);
