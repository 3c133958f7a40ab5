#include "tools/bench/render_timings.h"

#include <chrono>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/screen_memory.h"
#include "platform/screen_renderer.h"
#include "tests/e2e/support/terminal_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMeasureFor = std::chrono::milliseconds(200);

// The PC numbers blue 1 and red 4, ANSI the other way round; the swap is its
// own inverse.
int PcColour(int ansi) {
  return (ansi & 8) | (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2;
}

void FillScreen(const Frame& frame, ScreenMemory& screen) {
  for (int row = 0; row < Frame::kRows; ++row) {
    for (int column = 0; column < Frame::kColumns; ++column) {
      const FrameCell& cell = frame.cells[row][column];
      const int cp437 = e2e::Cp437FromGlyph(cell.glyph);
      const int foreground = PcColour(cell.foreground < 0 ? 7 : cell.foreground);
      const int background = PcColour(cell.background < 0 ? 0 : cell.background) & 7;
      screen.cells[row][column] = {
          static_cast<std::uint8_t>(cp437 < 0 ? '?' : cp437),
          static_cast<std::uint8_t>(foreground | background << 4 | (cell.blink ? 0x80 : 0))};
    }
  }
  screen.cursorColumn = frame.cursorColumn;
  screen.cursorRow = frame.cursorRow;
}

// Mean time of one call, repeated for a while; `bytes` is what one call gave.
template <typename Call>
double MeanMicros(Call call, std::size_t& bytes) {
  long calls = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    bytes = call();
    ++calls;
    now = Clock::now();
  } while (now - start < kMeasureFor);
  return std::chrono::duration<double, std::micro>(now - start).count() / calls;
}

}  // namespace

FlushTiming TimeFlushes(const Frame& frame, bool repeats) {
  FlushTiming timing;
  static ScreenMemory screen;
  static ScreenMemory other;
  FillScreen(frame, screen);
  other = screen;
  for (auto& row : other.cells) {
    for (ScreenCell& cell : row) {
      cell.character = static_cast<std::uint8_t>(cell.character ^ 1);
      cell.attribute = static_cast<std::uint8_t>(cell.attribute ^ 0x11);
    }
  }
  // The terminal of the session: xterm-256color, which erases in the background colour.
  const RenderOptions options{
      .linuxConsole = false, .erasesInBackground = true, .repeats = repeats};

  timing.fullFlushMicros = MeanMicros(
      [&] {
        TerminalModel model;
        return RenderScreen(screen, model, options).size();
      },
      timing.fullFlushBytes);

  // Each direction on its own: a model of the main menu, drawn over by the
  // changed screen (and a model of that, by the main menu).
  static TerminalModel shown;
  static TerminalModel model;
  for (auto [from, to, micros, bytes] :
       {std::tuple{&screen, &other, &timing.toChangedMicros, &timing.toChangedBytes},
        std::tuple{&other, &screen, &timing.backMicros, &timing.backBytes}}) {
    shown = TerminalModel{};
    RenderScreen(*from, shown, options);
    *micros = MeanMicros(
        [&] {
          model = shown;
          return RenderScreen(*to, model, options).size();
        },
        *bytes);
  }

  std::size_t unchangedBytes = 0;
  timing.unchangedMicros =
      MeanMicros([&] { return RenderScreen(screen, model, options).size(); }, unchangedBytes);
  return timing;
}

DecoderTiming TimeKeyDecoder() {
  // What an operator's terminal may send, in one piece.
  const std::string_view pieces[] = {
      "C:\\DOORS\\RESORT\\",
      "\x1b[A",
      "\x1b[D",
      "\x1bOH",
      "\x1b[1~",
      "\x1b[2~",
      "\x1b[3~",
      "\x1b[5~",
      "\x1b[[A",
      "\x1bOP",
      "\x1b[21~",
      "\x7f",
      "\r\n",
      "\xc3\xa9",
      "\xe2\x96\x91",
  };
  std::string input;
  while (input.size() < (1u << 20)) {
    for (std::string_view piece : pieces) input += piece;
  }
  constexpr std::size_t kReadSize = 256;  // what one read of the keyboard takes at most

  KeyDecoder decoder;
  std::vector<int> codes;
  codes.reserve(input.size());
  long long keys = 0;
  double bytes = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    for (std::size_t at = 0; at < input.size(); at += kReadSize) {
      codes.clear();
      KeyDecoderFeed(decoder, std::string_view(input).substr(at, kReadSize), 0, codes);
      for (int code : codes) keys += code != 0;  // 0 and its scan code are one key
    }
    bytes += static_cast<double>(input.size());
    now = Clock::now();
  } while (now - start < kMeasureFor);
  const double seconds = std::chrono::duration<double>(now - start).count();
  return {bytes / seconds / 1e6, static_cast<double>(keys) / seconds / 1e6};
}
