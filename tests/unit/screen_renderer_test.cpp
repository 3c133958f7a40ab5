// The renderer: what it sends a terminal for a screen, given what the terminal
// already shows.
#include "platform/screen_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

class ScreenRenderer : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreenMemory(); }

  std::string Render() { return RenderScreen(gScreen, model_, options_); }

  // A terminal that already shows the screen as it is now.
  void Settle() { Render(); }

  TerminalModel model_;
  RenderOptions options_;
};

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

// The text a terminal would show: the bytes without their control sequences.
std::string WithoutSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    i += 2;  // ESC [
    while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
  }
  return text;
}

TEST_F(ScreenRenderer, FirstRenderClearsAndDrawsEveryCell) {
  gScreen.cells[0][0] = {'A', 0x07};
  std::string out = Render();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[?7l\x1b[H\x1b[2J", 0), 0u) << Escaped(out.substr(0, 20));
  EXPECT_NE(out.find("\x1b[0;37;40mA"), std::string::npos);
  EXPECT_EQ(WithoutSequences(out), "A" + std::string(80 * 25 - 1, ' '));
  EXPECT_TRUE(model_.known);
}

TEST_F(ScreenRenderer, UnchangedScreenWritesNothing) {
  Settle();
  EXPECT_EQ(Render(), "");
}

TEST_F(ScreenRenderer, ChangedCellsOnly) {
  Settle();
  gScreen.cells[4][9] = {'X', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5;10HX\x1b[1;1H"));

  gScreen.cursorColumn = 12;
  gScreen.cursorRow = 4;
  gScreen.cells[4][10] = {'Y', 0x07};
  gScreen.cells[4][11] = {'Z', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5;11HYZ"));  // the cursor already stands at 5;13

  gScreen.cells[4][20] = {'a', 0x07};
  gScreen.cells[4][22] = {'b', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5;21Ha\x1b[5;23Hb\x1b[5;13H"));
}

TEST_F(ScreenRenderer, NoCursorMoveForTheCellAfterTheLastOne) {
  gScreen.cursorColumn = 5;
  gScreen.cursorRow = 2;
  Settle();
  gScreen.cells[2][5] = {'q', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("q\x1b[3;6H"));
}

TEST_F(ScreenRenderer, NextRowIsNeverAssumedAdjacent) {
  Settle();
  gScreen.cells[0][79] = {'e', 0x07};
  gScreen.cells[1][0] = {'s', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[1;80He\x1b[2;1Hs\x1b[1;1H"));
}

TEST_F(ScreenRenderer, BottomRightCellNeverScrolls) {
  std::string first = Render();
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);  // autowrap off before any cell
  EXPECT_LT(first.find("\x1b[?7l"), first.find(' '));
  gScreen.cells[24][79] = {'#', 0x07};
  std::string out = Render();
  EXPECT_EQ(Escaped(out), Escaped("\x1b[25;80H#\x1b[1;1H"));
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(ScreenRenderer, ForegroundColoursInPcOrder) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {'c', static_cast<std::uint8_t>(colour)};  // black background
    std::string out = Render();
    std::string sgr = colour == 7 ? "" : "\x1b[" + std::to_string(expected[colour]) + "m";
    EXPECT_EQ(Escaped(out), Escaped(sgr + "c\x1b[1;1H")) << "colour " << colour;
  }
}

TEST_F(ScreenRenderer, BackgroundColoursInPcOrder) {
  const int expected[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int colour = 1; colour < 8; ++colour) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {'c', static_cast<std::uint8_t>(colour << 4 | 0x07)};
    std::string sgr = "\x1b[" + std::to_string(expected[colour]) + "m";
    EXPECT_EQ(Escaped(Render()), Escaped(sgr + "c\x1b[1;1H")) << "colour " << colour;
  }
}

TEST_F(ScreenRenderer, AttributeChangesAreDifferences) {
  Settle();
  gScreen.cells[0][0] = {'a', 0x87};  // blink on
  gScreen.cells[0][1] = {'b', 0x8E};  // foreground only
  gScreen.cells[0][2] = {'c', 0x1E};  // blink off, background blue
  gScreen.cells[0][3] = {'d', 0x1E};  // same again: nothing
  gScreen.cells[0][4] = {'e', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[5ma\x1b[93mb\x1b[44;25mcd\x1b[37;40me\x1b[1;1H"));
}

TEST_F(ScreenRenderer, BlackBackgroundIsExplicit) {
  std::string out = Render();
  EXPECT_NE(out.find("\x1b[0;37;40m"), std::string::npos);
}

TEST_F(ScreenRenderer, GlyphsOfCodePage437) {
  struct Glyph {
    std::uint8_t byte;
    const char* utf8;
  };
  const Glyph glyphs[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x08, "\u25D8"},
      {0x0A, "\u25D9"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},
      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"},
      {0xB1, "\u2592"}, {0xB2, "\u2593"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xDC, "\u2584"},
      {0xDF, "\u2580"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Glyph& glyph : glyphs) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    Settle();
    gScreen.cells[0][0] = {glyph.byte, 0x07};
    std::string out = Render();
    if (glyph.byte == 0x20) {
      EXPECT_EQ(out, "");  // the blank cell is already there
    } else {
      EXPECT_EQ(out, std::string(glyph.utf8) + "\x1b[1;1H") << int(glyph.byte);
    }
  }
}

TEST_F(ScreenRenderer, NoRawControlByteReachesTheTerminal) {
  for (int i = 0; i < 80 * 25; ++i) {
    gScreen.cells[i / 80][i % 80] = {static_cast<std::uint8_t>(i % 256),
                                     static_cast<std::uint8_t>(i * 7 % 256)};
  }
  std::string out = Render();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[') << "at " << i;
    } else {
      EXPECT_GE(byte, 0x20) << "at " << i;
      EXPECT_NE(byte, 0x7F) << "at " << i;
    }
  }
}

TEST_F(ScreenRenderer, BellsFollowTheDrawing) {
  Settle();
  gScreen.bellsPending = 2;
  EXPECT_EQ(Render(), "\a\a");
  gScreen.bellsPending = 0;
  EXPECT_EQ(Render(), "");
}

TEST_F(ScreenRenderer, CursorShapeAndVisibility) {
  struct ShapeCase {
    std::uint8_t start, end;
    bool linuxConsole;
    const char* expected;
  };
  const ShapeCase cases[] = {
      {14, 15, false, "\x1b[3 q\x1b[?25h"}, {1, 15, false, "\x1b[1 q\x1b[?25h"},
      {6, 7, false, "\x1b[3 q\x1b[?25h"},   {1, 7, false, "\x1b[1 q\x1b[?25h"},
      {12, 13, false, "\x1b[3 q\x1b[?25h"}, {15, 15, false, "\x1b[3 q\x1b[?25h"},
      {0x20, 0, false, "\x1b[?25l"},        {14, 15, true, "\x1b[?2c\x1b[?25h"},
      {1, 15, true, "\x1b[?6c\x1b[?25h"},
  };
  for (const ShapeCase& shape : cases) {
    ResetScreenMemory();
    model_ = TerminalModel{};
    options_.linuxConsole = shape.linuxConsole;
    gScreen.cursorStart = 14;
    gScreen.cursorEnd = 15;
    Settle();
    model_.form = CursorForm::kUnknown;  // so that every case says its form
    model_.visible = -1;
    gScreen.cursorStart = shape.start;
    gScreen.cursorEnd = shape.end;
    EXPECT_EQ(Escaped(Render()), Escaped(shape.expected))
        << int(shape.start) << "-" << int(shape.end);
  }
}

TEST_F(ScreenRenderer, CursorChangesAreSentOnce) {
  Settle();
  gScreen.cursorStart = 1;  // block
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[1 q"));
  gScreen.cursorStart = 0x20;
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[?25l"));
  EXPECT_EQ(Render(), "");
  gScreen.cursorStart = 14;  // underline, visible again
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[3 q\x1b[?25h"));
}

TEST_F(ScreenRenderer, CursorIsHiddenBeforeDrawingAndShownAfter) {
  Settle();
  gScreen.cursorStart = 0x20;
  gScreen.cells[3][3] = {'h', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[?25l\x1b[4;4Hh\x1b[1;1H"));
  gScreen.cursorStart = 14;
  gScreen.cells[3][4] = {'s', 0x07};
  EXPECT_EQ(Escaped(Render()), Escaped("\x1b[4;5Hs\x1b[1;1H\x1b[?25h"));
}

TEST_F(ScreenRenderer, TerminalCursorFollowsTheProgramsCursor) {
  Settle();
  for (int i = 0; i < 50; ++i) {
    gScreen.cells[(i * 7) % 25][(i * 13) % 80] = {static_cast<std::uint8_t>('a' + i % 26), 0x1F};
    gScreen.cursorColumn = (i * 31) % 80;
    gScreen.cursorRow = (i * 3) % 25;
    Render();
    EXPECT_EQ(model_.cursorColumn, gScreen.cursorColumn);
    EXPECT_EQ(model_.cursorRow, gScreen.cursorRow);
  }
}

TEST_F(ScreenRenderer, UnknownModelRepaintsEverything) {
  Settle();
  model_.known = false;  // as after a window size change
  std::string out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(WithoutSequences(out), std::string(80 * 25, ' '));
}

TEST_F(ScreenRenderer, RestoreGivesTheTerminalBack) {
  gScreen.cursorRow = 17;
  gScreen.cursorColumn = 40;
  Settle();
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[18;1H\r\n"));
  EXPECT_FALSE(model_.known);
  options_.linuxConsole = true;
  EXPECT_EQ(Escaped(RenderRestore(gScreen, model_, options_)),
            Escaped("\x1b[0m\x1b[?7h\x1b[?0c\x1b[?25h\x1b[18;1H\r\n"));
}

}  // namespace
