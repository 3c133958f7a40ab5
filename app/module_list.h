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
// The same line however long (a torn end is matched against it).
std::string ModuleEntryText();

bool IsModuleEntry(std::string_view line);

// A list is read a piece at a time through a small buffer of fixed size, so
// that a list of any size, or with lines of any length, costs the same memory;
// a line is always judged whole (the marker may lie anywhere in it, also across
// two pieces).
//
// A torn end is what an append cut short leaves behind (a power cut between
// its write and its sync, an older run, another program): the bytes after the
// list's last line end (the whole file when it has none), when they are one or
// more NUL bytes, or a proper prefix of this module's entry followed by nothing
// or by NUL bytes (such a prefix over a ^Z ends at the ^Z). A whole entry
// without its line end is not torn. A torn end stands for no module and for
// no entry: the install cuts it off before it appends, the removal leaves it
// out.
struct ListSummary {
  int lines = 0;            // the lines that stand for modules: all but a torn end
  int entries = 0;          // lines that hold the marker, a torn end not among them
  int nulLines = 0;         // lines of NUL bytes only, other than a torn end
  bool tornEnd = false;     //
  std::int64_t tornAt = 0;  // where the torn end starts
  std::int64_t tornLength = 0;
};

// Reads the list, to its end or (with `stopAtEntry`) to the first entry. A
// list that cannot be read leaves its code pending, for the caller's check.
ListSummary SummarizeModuleList(const Str& list, bool stopAtEntry = false);

struct FilteredList {
  int lines = 0;         // every line read, a torn end not among them
  int removed = 0;       // the lines that were this module's entry
  bool tornEnd = false;  // a torn end was left out
};

// Copies the list to `backup` without this module's entries and without a torn
// end, every other line whole and with CR LF, and makes the copy durable;
// says so on the screen for each entry left out when `announce` is set. A file
// of 0 bytes yields one empty line; a ^Z ends the text. The first failure,
// of the list or of the copy, is left pending.
FilteredList FilterModuleList(const Str& list, const Str& backup, bool announce = true);

// Modules a planet record already accounts for: its non-zero module flags.
int CountModuleFlags(const std::uint8_t* record);

enum class ListVerdict { kRoom, kFull, kAlreadyThere };

struct ListCheck {
  ListVerdict verdict = ListVerdict::kRoom;
  bool tornEnd = false;  // the list ends torn: cut it off at tornAt before appending
  std::int64_t tornAt = 0;
  std::int64_t tornLength = 0;
};

// What the install finds on a planet: this module's entry already in its list
// (which wins over the limit), eight modules already (the record's module flags
// plus the list's lines, the flags counting only together with a list; a torn
// end does not count), or room. A list that cannot be read stops the program.
ListCheck CheckModuleList(const std::uint8_t* record, const Str& list, bool listExists);
