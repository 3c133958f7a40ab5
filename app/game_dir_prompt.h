#pragma once

#include "platform/short_string.h"

// Asks for the directory that holds PLANETS.DAT, normalises it (upper case,
// trailing backslash) and makes sure the game's MAIL directory exists. True
// when the planet file is there.
bool AskGameDir();

// The game directory becomes `typed` in upper case with a trailing backslash;
// a Linux path to a folder that the DOS reading would miss, while drives are
// mapped, becomes that folder's DOS form.
void NormaliseGameDir(const Str& typed);

// Whether every name made from the game directory fits in a string uncut.
bool GameDirLeavesRoomForItsFiles();

// Creates the game's MAIL directory when it is missing ("Creating MAIL dir."
// on the screen) and comes back to the program directory; a failure is the
// runtime-error stop. True when it had to be created.
bool EnsureMailDir();
