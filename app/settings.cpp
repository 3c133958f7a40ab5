#include "app/settings.h"

#include <string>

#include "app/door_folder.h"
#include "app/installer_state.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/text_utils.h"
#include "platform/io_result.h"
#include "platform/update_lock.h"

namespace {

constexpr const char* kSettingsName = "KORVACFG.DAT";
constexpr const char* kModuleProgram = "KORVA.EXE";
// The new settings are written here first and then renamed into place, so that
// an interrupted save never leaves an empty or half-written settings file.
constexpr const char* kSettingsTempName = "KORVACFG.NEW";

void ReadSettingsFile(const Str& name) {
  TextFile file;
  AssignText(file, name);
  OpenTextRead(file);
  CheckIo("LoadSettings");
  ReadLine(file, gInstaller.gameDir);
  CheckIo("LoadSettings");
  std::int32_t planet = 0;
  ReadNumber(file, planet);
  CheckIo("LoadSettings");
  gInstaller.currentPlanet = static_cast<std::int8_t>(planet & 0xFF);
  SkipLine(file);
  CheckIo("LoadSettings");
  CloseText(file);
  CheckIo("LoadSettings");
}

// The module's folder, where KORVA.EXE and the settings file lie: normally the
// folder korvacfg itself lies in. A korvacfg installed on the PATH (in /usr/bin,
// say) lies apart from every module: when its own folder holds no KORVA.EXE but
// the current directory does, the current directory is the module's folder.
// A DOS path that does not name its folder exactly (`fault`) is used for nothing.
Str ModuleFolder(DosFormFault& fault) {
  Str own = ProgramDir();
  const DosFormFault ownFault = DosFormFaultOf(ProgramPath());
  if (ownFault == DosFormFault::kNone && FileExists(own + kModuleProgram)) {
    fault = ownFault;
    return own;
  }
  Str current = CurrentDir(0);
  const DosFormFault currentFault = DosFormFaultOf(current);
  if (current.empty() || current.back() != '\\') current += '\\';
  if (currentFault == DosFormFault::kNone && FileExists(current + kModuleProgram)) {
    fault = currentFault;
    return current;
  }
  fault = ownFault;
  return own;
}

// A file in the program directory; empty when its whole name would not fit,
// so that a name cut short never opens another file (a folder of 247
// characters would make ...\KORVACFG of ...\KORVACFG.DAT, the program itself).
Str ProgramDirFile(const char* name) {
  std::string path = gInstaller.programDir.str() + name;
  return path.size() <= Str::kMaxLength ? Str(path) : Str();
}

}  // namespace

void LoadSettings() {
  DosFormFault formFault = DosFormFault::kNone;
  gInstaller.programDir = ModuleFolder(formFault);
  gInstaller.doorFolderFault = DoorFolderFaultOf(formFault);
  gInstaller.gameDir = gInstaller.programDir;
  gInstaller.currentPlanet = kFirstPlanet;
  if (formFault != DosFormFault::kNone) return;  // its name would be no file of ours
  Str name = ProgramDirFile(kSettingsName);
  if (name.empty()) return;
  // Read while no other copy of KORVACFG replaces the file.
  LockUpdates(gInstaller.programDir, kSettingsLockSlot);
  CheckIo("LoadSettings");
  if (FileExists(name)) ReadSettingsFile(name);
  UnlockUpdates();
}

void SaveSettings() {
  std::string contents =
      gInstaller.gameDir.str() + "\r\n" + IntToStr(gInstaller.currentPlanet).str() + "\r\n";
  Str tempName = ProgramDirFile(kSettingsTempName);
  Str name = ProgramDirFile(kSettingsName);
  // Not reached for such a folder: the install refuses it first (door_folder.h).
  if (name.empty() || tempName.empty()) return;
  // One copy of KORVACFG at a time writes the scratch file and puts it in place.
  LockUpdates(gInstaller.programDir, kSettingsLockSlot);
  CheckIo("SaveSettings");
  WriteFileSynced(tempName, contents);
  if (!IoPending()) ReplaceFile(tempName, name);
  if (IoPending()) DiscardScratchFile(tempName);
  CheckIo("SaveSettings");
  UnlockUpdates();
}
