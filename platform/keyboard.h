// Keys from the terminal as the PC keyboard gives them: a character code, or 0
// followed by the scan code for an extended key.
#pragma once

// Waits for the next key code (blocking, no polling loop). The screen is flushed
// first. Returns -1 when input has ended or a stop signal arrived.
int KeyboardRead();

// Throws away every key already typed (Ctrl-Break empties the buffer).
void KeyboardDiscardInput();

// Queues key codes ahead of the real input, as if typed (unit tests script the
// editors and prompts with it). With the queue empty and no terminal input left,
// KeyboardRead returns -1 as at the end of input.
void KeyboardInject(const unsigned char* codes, int count);
