#include "app/module_list.h"

#include <string>

#include "app/installer_state.h"
#include "app/planet_record.h"
#include "console/markup_writer.h"
#include "files/dos_services.h"
#include "files/text_utils.h"
#include "platform/io_result.h"

Str ModuleListName(std::int32_t planet) {
  return gInstaller.gameDir + "MAIL\\IGM" + IntToStr(planet) + ".DAT";
}

Str MailFolderName() {
  return gInstaller.gameDir + "MAIL";
}

Str ModuleBackupName(std::int32_t planet) {
  return gInstaller.gameDir + "MAIL\\IGM" + IntToStr(planet) + ".BAK";
}

Str ModuleEntry() {
  std::string entry =
      std::string(kModuleMarker) + "|" + gInstaller.programDir.str() + "KORVA.EXE" + " *";
  // A cut entry would name a program that does not exist.
  if (entry.size() > Str::kMaxLength) return Str();
  return Str(entry);
}

bool IsModuleEntry(std::string_view line) {
  return line.find(kModuleMarker) != std::string_view::npos;
}

namespace {

// Reads the list line by line, each line whole, until its end or until `visit`
// returns false. Every step is checked: a list that cannot be read stops the
// program, naming `place`.
template <typename Visit>
void ForEachListLine(const Str& list, const char* place, Visit visit) {
  TextFile file;
  AssignText(file, list);
  OpenTextRead(file);
  CheckIo(place);
  std::string line;
  bool more = true;
  do {
    ReadWholeLine(file, line);
    CheckIo(place);
    if (!visit(line)) break;
    more = !EndOfText(file);
    CheckIo(place);
  } while (more);
  CloseText(file);
  CheckIo(place);
}

}  // namespace

int CountListLines(const Str& list) {
  int lines = 0;
  bool found = false;
  ForEachListLine(list, "AddModuleEntry", [&](const std::string& line) {
    ++lines;
    found = IsModuleEntry(line);
    return !found;  // the entry wins over the count
  });
  return found ? -1 : lines;
}

FilteredList FilterModuleList(const Str& list, bool announce) {
  FilteredList result;
  ForEachListLine(list, "RemoveModule", [&](const std::string& line) {
    ++result.lines;
    if (IsModuleEntry(line)) {
      if (announce) WriteCodesLn("  `%** `9Found a copy and removed it `%**");
      ++result.removed;
    } else {
      result.kept += line;
      result.kept += "\r\n";
    }
    return true;
  });
  return result;
}

int CountModuleFlags(const std::uint8_t* record) {
  int flags = 0;
  for (int i = 0; i < kModuleFlagCount; ++i) {
    if (record[kModuleFlagsOffset + i] != 0) ++flags;
  }
  return flags;
}

ListVerdict CheckModuleList(const std::uint8_t* record, const Str& list, bool listExists) {
  if (!listExists) return ListVerdict::kRoom;
  int lines = CountListLines(list);
  if (lines < 0) return ListVerdict::kAlreadyThere;
  return CountModuleFlags(record) + lines > kModuleLimit - 1 ? ListVerdict::kFull
                                                             : ListVerdict::kRoom;
}
