// The game's module list of a planet, MAIL\IGM<n>.DAT in the game directory:
// one line per module on that planet. This module's line is the one that holds
// the module marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_string.h"

constexpr std::string_view kModuleMarker = "`!M`3irovane `!R`3esort";

Str ModuleListName(std::int32_t planet);
// The game's MAIL folder, where the module lists and KORVACFG's lock file lie.
Str MailFolderName();
Str ModuleBackupName(std::int32_t planet);

// The line this program appends: the marked name, a bar, the path of KORVA.EXE
// in the program directory, a space and an asterisk. Empty when the program
// directory is so long that the line would not fit in 255 characters.
Str ModuleEntry();

bool IsModuleEntry(std::string_view line);

// Counts the lines of an existing module list; -1 as soon as one of them is
// already this module's entry. A file of 0 bytes counts as one line.
int CountListLines(const Str& list);

struct FilteredList {
  std::string kept;  // every other module's line, whole, each with CR LF
  int lines = 0;     // every line read
  int removed = 0;   // the lines that were this module's entry
};

// Reads the whole list and keeps every line that is not this module's entry,
// saying so on the screen for each one left out when `announce` is set. A file
// of 0 bytes yields one empty line; a ^Z ends the text.
FilteredList FilterModuleList(const Str& list, bool announce = true);

// Modules a planet record already accounts for: its non-zero module flags.
int CountModuleFlags(const std::uint8_t* record);

enum class ListVerdict { kRoom, kFull, kAlreadyThere };

// What the install finds on a planet: this module's entry already in its list
// (which wins over the limit), eight modules already (the record's module flags
// plus the list's lines, the flags counting only together with a list), or room.
ListVerdict CheckModuleList(const std::uint8_t* record, const Str& list, bool listExists);
