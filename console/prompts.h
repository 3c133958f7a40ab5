// The two prompts of every dialogue: a menu key choice and a pause marker.
// Neither echoes the key pressed.
#pragma once

#include "platform/short_string.h"

// Waits for one of the keys of `allowed` (case ignored) and puts it, in upper
// case, into `key`. Enter picks the first allowed key. Other keys, and Enter
// when nothing is allowed, are ignored.
void GetChoice(char& key, const Str& allowed);

// Shows "[MORE]" at the cursor, waits for any key, and wipes the marker so the
// cursor is back where it began.
void MorePrompt();
