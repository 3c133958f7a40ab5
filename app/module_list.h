// The game's module list of a planet, MAIL\IGM<n>.DAT in the game directory:
// one line per module on that planet. This module's line is the one that holds
// the module marker.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/short_string.h"

constexpr std::string_view kModuleMarker = "`!M`3irovane `!R`3esort";

Str ModuleListName(std::int32_t planet);
Str ModuleBackupName(std::int32_t planet);

// The line this program appends: the marked name, a bar, the path of KORVA.EXE
// in the program directory, a space and an asterisk. Empty when the program
// directory is so long that the line would not fit in 255 characters.
Str ModuleEntry();

bool IsModuleEntry(std::string_view line);
