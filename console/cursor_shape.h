// The text cursor's shape, set through the video BIOS in scan lines of the
// character cell. The field editors show insert mode with an underline and
// overwrite mode with a block. Nothing is cached: each call asks the BIOS afresh.
#pragma once

#include <cstdint>

// True when an EGA or later video BIOS answers the EGA information call.
bool EgaPresent();

// 0 monochrome without EGA BIOS, 1 colour graphics adapter without EGA BIOS,
// 2 EGA or later with a monochrome display, 3 EGA or later with a colour display.
std::uint8_t AdapterKind();

// Scan lines per character cell.
std::uint16_t CharHeight();

void HideCursor();
void UnderlineCursor();  // the two bottom scan lines
void BlockCursor();      // scan line 1 to the bottom
