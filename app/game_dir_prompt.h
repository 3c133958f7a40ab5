#pragma once

// Asks for the directory that holds PLANETS.DAT, normalises it (upper case,
// trailing backslash) and makes sure the game's MAIL directory exists. True
// when the planet file is there.
bool AskGameDir();
