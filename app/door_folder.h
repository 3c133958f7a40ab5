// The module's folder, where KORVA.EXE and KORVACFG lie: its DOS path goes
// into the module entry, which the game reads to start the module, and names
// the settings file. A folder that no DOS path names exactly (too long for the
// entry, or with a character that code page 437 cannot write) is refused
// before anything is written, rather than a folder above it or a path with
// '?' in it being written instead.
#pragma once

#include "app/installer_state.h"
#include "platform/dos_paths.h"

// The longest DOS path of the module's folder (with its trailing backslash)
// that the module entry has room for in a line of 255 characters.
int LongestDoorFolder();

// The fault of the folder now in the program directory, whose DOS path came
// with `formFault` from the DOS layer.
DoorFolderFault DoorFolderFaultOf(DosFormFault formFault);

// When the module's folder has a fault: says why on the screen, pauses and
// returns true, so that the install goes back to the main menu with nothing
// written.
bool RefuseFaultyDoorFolder();
