// Helpers shared by the unit tests: a fresh screen and console, reading cells
// back, and scripted keys.
#pragma once

#include <cstdint>
#include <string>

// Blank screen memory, console attribute 07, no pending I/O result.
void ResetConsoleForTest();

// The characters of one screen row (1-based), trailing spaces kept.
std::string ScreenRowText(int row);
std::uint8_t ScreenAttribute(int column, int row);
