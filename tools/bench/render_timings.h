// Times of the terminal writer and the key decoder, in this process.
#pragma once

#include <cstddef>

#include "tools/bench/pty_scenes.h"

struct FlushTiming {
  double fullFlushMicros = 0;  // a flush to an unknown terminal: clear, then every cell
  std::size_t fullFlushBytes = 0;
  // Flushes where every cell has changed: from the main menu to a screen with
  // every glyph and colour changed, and back.
  double toChangedMicros = 0;
  std::size_t toChangedBytes = 0;
  double backMicros = 0;
  std::size_t backBytes = 0;
  double unchangedMicros = 0;  // a flush with nothing to send
};

// `screen` is the screen the flushes draw (the main menu, as the terminal
// showed it), for a terminal with bce, with or without REP.
FlushTiming TimeFlushes(const Frame& screen, bool repeats);

struct DecoderTiming {
  double megabytesPerSecond = 0;
  double millionKeysPerSecond = 0;
};

// Typed text mixed with cursor and function keys of several terminal families
// and UTF-8 characters, fed in chunks as reads would deliver them.
DecoderTiming TimeKeyDecoder();
