// Keys from the terminal as the PC keyboard gives them: a character code, or 0
// followed by the scan code for an extended key.
#pragma once

#include <deque>

#include "platform/key_decoder.h"

struct KeyboardState {
  std::deque<int> injected;  // scripted keys, delivered before any real input
  std::deque<int> decoded;   // keys decoded from input already read
  KeyDecoder decoder;
  bool inputEnded = false;            // standard input reached its end or failed
  long long typeAheadCheckedMs = -1;  // when KeyboardBreakTyped last looked at the input
};

extern KeyboardState gKeyboard;

// Waits for the next key code (blocking, no polling loop). The screen is flushed
// first. Returns -1 when input has ended or a stop signal arrived. Real input is
// read only once the terminal has been taken (TerminalStart); before that an
// empty queue gives -1, so that unit tests never wait on the test runner's input.
// Keys typed while the window is too small to show the screen are dropped,
// except Ctrl-C.
int KeyboardRead();

// Whether Ctrl-C (Ctrl-Break) has been typed and not yet read: takes in what has
// been typed meanwhile, without waiting, and keeps it for later reads. Looks at
// the input at most every few milliseconds, so that it can be asked before
// every character written.
bool KeyboardBreakTyped();

// Throws away every key already typed, scripted keys included (Ctrl-Break
// empties the buffer).
void KeyboardDiscardInput();

// Queues key codes ahead of the real input, as if typed (unit tests script the
// editors and prompts with it). With the queue empty and no terminal input left,
// KeyboardRead returns -1 as at the end of input.
void KeyboardInject(const unsigned char* codes, int count);
