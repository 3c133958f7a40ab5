// Text console services: an 80 x 25 colour screen written at a cursor in a
// current attribute, keys read one at a time, pauses and the speaker.
// Columns 1-80 and rows 1-25, (1,1) top left.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct ConsoleState {
  // Foreground in bits 0-3, background in bits 4-6, blink in bit 7.
  std::uint8_t textAttribute = 0x07;
  // The last key code read was 0, so the next one is a scan code, never Ctrl-Break.
  bool scanCodeNext = false;
};

extern ConsoleState gConsole;

void InitConsole();

void MoveCursor(int column, int row);  // ignored when off the screen
int CursorColumn();
int CursorRow();
std::uint8_t CurrentAttribute();

void SetForeground(std::uint8_t colour);  // 16 or more: blink, low 4 bits
void SetBackground(std::uint8_t colour);  // low 3 bits
void ClearScreen();
void ClearToLineEnd();

void PutChar(char c);
void PutText(const Str& text);
void PutLine();  // 13 then 10

// Waits for a key; an extended key gives 0 and then its scan code.
std::uint8_t ReadKeyCode();

void Pause(unsigned milliseconds);
void StartTone(unsigned hertz);
void StopTone();
