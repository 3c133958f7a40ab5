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
#include "files/retry_log.h"
#include "platform/io_result.h"
#include "platform/update_lock.h"

namespace {

// The filtered copy is written in full to the backup file, made durable, and
// renamed over the list in one step, so the game never finds the list missing
// or half-written, whenever the program is stopped. When nothing is left the
// list is deleted instead. A backup that does not become the list is not left
// behind.
void ReplaceModuleList(const Str& list, const Str& backup, bool announce, int& removed) {
  FilteredList filtered = FilterModuleList(list, backup, announce);
  removed = filtered.removed;
  if (!IoPending() && filtered.lines == filtered.removed) {
    EraseFile(list);
    CheckIo("RemoveModule");  // a list that could not be deleted keeps its content
    EraseFile(backup);
    CheckIo("RemoveModule");
    return;
  }
  if (!IoPending()) ReplaceFile(backup, list);
  if (IoPending()) DiscardScratchFile(backup);
  CheckIo("RemoveModule");
}

}  // namespace

// The read of the list and its replacement, as one step that no other copy of
// KORVACFG can split.
RemovalOutcome TakeModuleOff(std::int32_t planet, bool announce) {
  RemovalOutcome outcome;
  Str list = ModuleListName(planet);
  Str backup = ModuleBackupName(planet);
  LockUpdates(MailFolderName(), ListLockSlot(planet));
  CheckIo("RemoveModule");
  outcome.listThere = FileExists(list);
  if (outcome.listThere) ReplaceModuleList(list, backup, announce, outcome.removed);
  UnlockUpdates();
  return outcome;
}

void RemoveModule() {
  WriteCodes("`4Uninstalling this IGM.");
  if (!AskGameDir()) return;
  LoadPlanetTable();
  ProposeAPlanet();
  WriteCodesLn("`\\  `9Which planet do you want to take this IGM off of?  Hit ENTER for");
  WriteCodesLn("  the last planet installed on.  (`!" + PlanetName(gInstaller.currentPlanet) +
               "`9)");
  if (!AskPlanet()) return;
  WriteCodesLn("");
  RemovalOutcome outcome = TakeModuleOff(gInstaller.currentPlanet, true);
  if (!outcome.listThere) {
    WriteCodesLn("  `bERROR: `%There are no IGM's installed on that planet.`\\");
    WriteFileRefusal();  // a list that is there but refused says why
    MorePrompt();
    return;
  }
  if (outcome.removed == 0) {
    WriteCodesLn("`\\  `bERROR `%: `9Sorry bud, that IGM is not installed on this planet.");
  }
  WriteCodesLn("");
  MorePrompt();
}
