// Helpers shared by the unit tests: a fresh screen and console, reading cells
// back, and scripted keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Blank screen memory, console attribute 07, no pending I/O result, no escape
// sequence under way, insert mode, no keys queued.
void ResetConsoleForTest();

// Queues key codes as if typed (an extended key is 0 and then its scan code).
void ScriptKeys(const std::vector<int>& codes);

// The characters of one screen row (1-based), trailing spaces kept.
std::string ScreenRowText(int row);
std::uint8_t ScreenAttribute(int column, int row);
