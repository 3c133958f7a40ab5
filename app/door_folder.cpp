/*
 * Works out whether the module's folder fits into a module entry and tells the user when it does
 * not. DoorFolderFaultOf gives the verdict, and RefuseFaultyDoorFolder acts on the one kept in
 * gInstaller.
 */
#include "app/door_folder.h"

#include "app/module_list.h"
#include "console/markup_writer.h"
#include "console/prompts.h"
#include "files/text_utils.h"

int LongestDoorFolder() {
  // The entry: the marked name, a bar, the folder, KORVA.EXE, a space and an asterisk.
  const std::size_t rest = kModuleMarker.size() + std::string_view("|KORVA.EXE *").size();
  // The fixed tail takes 12 characters, so a limit of 255 leaves 243 less the marker's length.
  return static_cast<int>(Str::kMaxLength - rest);
}

DoorFolderFault DoorFolderFaultOf(DosFormFault formFault) {
  if (formFault == DosFormFault::kNotCp437) return DoorFolderFault::kNotCp437;
  // ModuleEntry being empty counts as too long, so a path that the DOS layer accepts can still
  // fail here.
  if (formFault == DosFormFault::kTooLong || ModuleEntry().empty()) {
    return DoorFolderFault::kTooLong;
  }
  return DoorFolderFault::kNone;
}

bool RefuseFaultyDoorFolder() {
  switch (gInstaller.doorFolderFault) {
    case DoorFolderFault::kNone:
      return false;
    case DoorFolderFault::kTooLong:
      WriteCodesLn(
          "`\\`\\  `bERROR`%: This IGM's directory is too long to fit in the planet's IGM list.");
      WriteCodesLn("  `9Its DOS path can have at most " + IntToStr(LongestDoorFolder()) +
                   " characters.  Move the IGM to a shorter");
      WriteCodesLn("  path, or map a drive to its folder in KORVACFG_DRIVES.`\\");
      break;
    case DoorFolderFault::kNotCp437:
      WriteCodesLn("`\\`\\  `bERROR`%: This IGM's directory has a name that DOS cannot write.");
      WriteCodesLn("  `9Every letter of its path must be one of code page 437.  Rename the");
      WriteCodesLn("  folder, or map a drive to it in KORVACFG_DRIVES.`\\");
      break;
  }
  // Both faults end here, so the caller must ask before it writes anything.
  WriteCodesLn("  `9Nothing was changed.");
  MorePrompt();
  return true;
}
