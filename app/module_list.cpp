#include "app/module_list.h"

#include <string>

#include "app/installer_state.h"
#include "files/text_utils.h"

Str ModuleListName(std::int32_t planet) {
  return gInstaller.gameDir + "MAIL\\IGM" + IntToStr(planet) + ".DAT";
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
