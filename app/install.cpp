#include "app/install.h"

#include <cstdint>
#include <string>

#include "app/door_folder.h"
#include "app/game_dir_prompt.h"
#include "app/installer_state.h"
#include "app/module_list.h"
#include "app/planet_prompt.h"
#include "app/planet_table.h"
#include "app/settings.h"
#include "console/markup_writer.h"
#include "console/prompts.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/text_utils.h"
#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/io_result.h"
#include "platform/update_lock.h"

namespace {

// Where the install dialogue goes after the sysop said Y.
enum class AfterYes {
  kReportInstalled,   // the entry is in the list
  kAskAnotherPlanet,  // this planet has eight modules already
  kEndDialogue,       // the entry is there already, or it does not fit in a line
};

// A planet without a list gets one whole: the entry is written in full beside
// it and renamed into place, so that no stop leaves an empty list behind (the
// game would count it as one module). A list that another program made in
// the meantime is not written over: the rename refuses it. A scratch copy
// that does not become the list is not left behind.
void CreateModuleList(const Str& entry, const Str& list) {
  Str scratch = ModuleBackupName(gInstaller.currentPlanet);
  WriteFileSynced(scratch, entry.str() + "\r\n");
  if (!IoPending()) {
    TextFile file;
    AssignText(file, scratch);
    RenameFile(file, list);
  }
  if (IoPending()) DiscardScratchFile(scratch);
}

// A torn end that the count found is cut off by the append itself, on its own
// handle and synced with the new line, so that install and status agree.
AppendOptions AppendKeeping(const ListCheck& check) {
  AppendOptions options;
  if (check.tornEnd && check.tornAt <= INT32_MAX) {
    options.keepBytes = static_cast<std::int32_t>(check.tornAt);
  }
  return options;
}

}  // namespace

// The look for this module's entry, the count and the append, as one step that
// no other copy of KORVACFG can split (the game's own access is not held up).
// The lock is let go before anything waits for the sysop.
InstallOutcome PutModuleEntry() {
  ReadPlanetRecord(gInstaller.currentPlanet);
  Str list = ModuleListName(gInstaller.currentPlanet);
  LockUpdates(MailFolderName(), ListLockSlot(gInstaller.currentPlanet));
  CheckIo("AddModuleEntry");
  bool listExists = FileExists(list);
  if (!listExists && gDosHandles.lastRefusalShared) {
    // The list is there, but another program holds it so that it cannot even
    // be looked at: it is not made anew, and the refusal (marked as a hold)
    // stays pending.
    UnlockUpdates();
    SetIoResult(kDosAccessDenied);
    return InstallOutcome::kAppended;
  }
  const ListCheck check = CheckModuleList(gInstaller.currentRecord, list, listExists);
  const ListVerdict verdict = check.verdict;
  Str entry = ModuleEntry();
  if (verdict == ListVerdict::kRoom && !entry.empty()) {
    if (listExists) {
      AppendLine(entry, list, AppendKeeping(check));
    } else {
      CreateModuleList(entry, list);
    }
  }
  UnlockUpdates();
  switch (verdict) {
    case ListVerdict::kAlreadyThere:
      return InstallOutcome::kAlreadyThere;
    case ListVerdict::kFull:
      return InstallOutcome::kPlanetFull;
    case ListVerdict::kRoom:
      break;
  }
  return entry.empty() ? InstallOutcome::kEntryTooLong : InstallOutcome::kAppended;
}

void ConfirmInstall() {
  CheckIo("InstallModule");  // a failed append must not be taken as done
  SaveSettings();
}

namespace {

AfterYes AddModuleEntry() {
  switch (PutModuleEntry()) {
    case InstallOutcome::kAlreadyThere:
      WriteCodesLn("`\\  `bERROR`%: An IGM with this name is already installed on this planet.`\\");
      MorePrompt();
      return AfterYes::kEndDialogue;
    case InstallOutcome::kPlanetFull:
      WriteCodesLn("`\\  `4One small problem.  `9You already have eight IGM's on");
      WriteCodesLn("  this planet.  You'll have to pick another.`\\");
      MorePrompt();
      return AfterYes::kAskAnotherPlanet;
    case InstallOutcome::kEntryTooLong:
      WriteCodesLn(
          "`\\  `bERROR`%: This IGM's directory is too long to fit in the planet's IGM list.`\\");
      MorePrompt();
      return AfterYes::kEndDialogue;
    case InstallOutcome::kAppended:
      break;
  }
  return AfterYes::kReportInstalled;
}

// Shows the proposed planet and asks Y, D or N: the answer is the choice key,
// which is also returned.
char AskInstallChoice() {
  std::int32_t planet = gInstaller.currentPlanet;
  WriteCodesLn(
      "`c`\\`\\`%(`9Recomended planets are `!1, 10, 19.  `9[Earth, Quenyra, Tradehold]`%)`\\");
  WriteCodesLn(
      "`!Y`3ou may install this IGM to more than one planet by using `\\the install option "
      "again.`\\");
  WriteCodesLn("`\\  `9Install to planet #`%" + IntToCommaStr(planet) + "`9?  (`!" +
               PlanetName(planet) + "`9)");
  if (PlanetDeleted(planet)) {
    WriteCodesLn("`\\  `bWARNING: `9This planet is currently deleted, no one will be able to use");
    WriteCodesLn("  the IGM!  You better choose (`!D`9)ifferent planet.");
  }
  WriteCodesLn("`\\  `9(`!Y`9)es!`\\  (`!D`9)ifferent Planet!`\\  (`!N`9)evermind");
  WriteCodes("`\\  `9Your choice.  [`!Y`9] `%: ");
  GetChoice(gInstaller.choiceKey, "YDN");
  WriteCodesLn("");
  return gInstaller.choiceKey;
}

void ReportInstalled() {
  WriteCodesLn("`\\  `%WORLD INSTALLED.");
  WriteCodesLn("`\\  `9To try this IGM, play Vastrel and go to planet #`%" +
               IntToCommaStr(gInstaller.currentPlanet) + "`9.`\\  You should see a new option.`\\");
  MorePrompt();
}

}  // namespace

void InstallModule() {
  if (RefuseFaultyDoorFolder()) return;
  if (!AskGameDir()) return;
  LoadPlanetTable();
  ProposeAPlanet();
  for (;;) {
    const char choice = AskInstallChoice();
    if (choice == 'N') return;
    if (choice == 'Y') {
      const AfterYes next = AddModuleEntry();
      if (next == AfterYes::kEndDialogue) return;
      if (next == AfterYes::kReportInstalled) break;
    }
    // Different planet, or this one has eight modules already.
    if (!AskPlanet()) return;
  }
  ConfirmInstall();
  ReportInstalled();
}
