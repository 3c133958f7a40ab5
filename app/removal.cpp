#include "app/removal.h"

#include <string>

#include "app/game_dir_prompt.h"
#include "app/installer_state.h"
#include "app/module_list.h"
#include "app/planet_prompt.h"
#include "app/planet_table.h"
#include "console/markup_writer.h"
#include "console/prompts.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "platform/io_result.h"

namespace {

// The filtered copy is written in full to the backup file, made durable, and
// renamed over the list in one step, so the game never finds the list missing
// or half-written, whenever the program is stopped.
void ReplaceModuleList(const FilteredList& filtered, const Str& list, const Str& backup) {
  if (filtered.lines == filtered.removed) {
    EraseFile(list);
    CheckIo("RemoveModule");  // a list that could not be deleted keeps its content
    EraseFile(backup);
    CheckIo("RemoveModule");
    return;
  }
  WriteFileSynced(backup, filtered.kept);
  CheckIo("RemoveModule");
  ReplaceFile(backup, list);
  CheckIo("RemoveModule");
}

}  // namespace

void RemoveModule() {
  WriteCodes("`4Uninstalling this IGM.");
  if (!AskGameDir()) return;
  LoadPlanetTable();
  if (gInstaller.currentPlanet == 0) gInstaller.currentPlanet = 1;
  WriteCodesLn("`\\  `9Which planet do you want to take this IGM off of?  Hit ENTER for");
  WriteCodesLn("  the last planet installed on.  (`!" + PlanetName(gInstaller.currentPlanet) +
               "`9)");
  AskPlanet();
  if (gInstaller.currentPlanet == 0) return;
  Str list = ModuleListName(gInstaller.currentPlanet);
  Str backup = ModuleBackupName(gInstaller.currentPlanet);
  WriteCodesLn("");
  if (!FileExists(list)) {
    WriteCodesLn("  `bERROR: `%There are no IGM's installed on that planet.`\\");
    MorePrompt();
    return;
  }
  FilteredList filtered = FilterModuleList(list);
  ReplaceModuleList(filtered, list, backup);
  if (filtered.removed == 0) {
    WriteCodesLn("`\\  `bERROR `%: `9Sorry bud, that IGM is not installed on this planet.");
  }
  WriteCodesLn("");
  MorePrompt();
}
