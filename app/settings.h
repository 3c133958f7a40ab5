#pragma once

// KORVACFG.DAT in the program directory: the game directory and the planet of
// the last successful install.
void LoadSettings();
void SaveSettings();
