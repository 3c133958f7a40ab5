// The colour-code writer and its ANSI interpreter on any text: the cursor stays
// on the 80 x 25 screen after every call, nothing but the cells, the cursor and
// the bells of the screen memory changes (the sanitizers catch a write beside
// it), and the companions StripCodes and CenterCodes keep their shape.
#include <cstddef>
#include <cstdint>

#include "console/ansi_interpreter.h"
#include "console/console_services.h"
#include "console/markup_writer.h"
#include "fuzz/fuzz_check.h"
#include "platform/io_result.h"
#include "platform/screen_memory.h"

namespace {

void CheckScreenState(const ScreenMemory& before) {
  FUZZ_CHECK(gScreen.cursorColumn >= 0 && gScreen.cursorColumn < ScreenMemory::kColumns);
  FUZZ_CHECK(gScreen.cursorRow >= 0 && gScreen.cursorRow < ScreenMemory::kRows);
  FUZZ_CHECK(CursorColumn() >= 1 && CursorColumn() <= 80);
  FUZZ_CHECK(CursorRow() >= 1 && CursorRow() <= 25);
  // The writer has no business with the cursor shape or the font.
  FUZZ_CHECK(gScreen.cursorStart == before.cursorStart);
  FUZZ_CHECK(gScreen.cursorEnd == before.cursorEnd);
  FUZZ_CHECK(gScreen.fontHeight == before.fontHeight);
  FUZZ_CHECK(gScreen.bellsPending >= before.bellsPending);
  // The colour tables are indexed by the last ANSI foreground.
  FUZZ_CHECK(gAnsi.lastFg < 8);
  // A saved position is 0, 0 (none yet) or a cell of the screen.
  FUZZ_CHECK(gAnsi.savedColumn <= 80 && gAnsi.savedRow <= 25);
  FUZZ_CHECK((gAnsi.savedColumn == 0) == (gAnsi.savedRow == 0));
  // Nothing on the screen sets a pending file error.
  FUZZ_CHECK(!IoPending());
}

void CheckCompanions(const Str& text, std::int16_t width) {
  const Str visible = StripCodes(text);
  FUZZ_CHECK(visible.size() <= text.size());
  // A backtick always starts a code, so none is visible.
  FUZZ_CHECK(visible.view().find('`') == std::string_view::npos);

  const Str centred = CenterCodes(text, width);
  const int difference = width - static_cast<int>(visible.size());
  const std::size_t pad = difference / 2 > 0 ? static_cast<std::size_t>(difference / 2) : 0;
  // Pad, the text, pad again, cut to 255.
  std::string expected(pad, ' ');
  expected += text.str();
  expected.append(pad, ' ');
  FUZZ_CHECK(centred == Str(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gAnsi = AnsiState{};
  gIo = IoState{};

  const std::string_view bytes = FuzzBytes(data, size);
  // Each chunk is written once plain and once as a line, so that line ends
  // land at every kind of position too.
  bool asLine = false;
  for (const Str& chunk : FuzzChunks(bytes)) {
    const ScreenMemory before = gScreen;
    if (asLine) {
      WriteCodesLn(chunk);
    } else {
      WriteCodes(chunk);
    }
    asLine = !asLine;
    CheckScreenState(before);
    // A width from the text itself, so that negative and odd ones come up.
    const auto width = static_cast<std::int16_t>(chunk.byte(0) << 8 | chunk.byte(chunk.size() - 1));
    CheckCompanions(chunk, width);
  }
  return 0;
}
