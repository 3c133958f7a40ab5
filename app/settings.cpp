#include "app/settings.h"

#include <string>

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
Str ModuleFolder() {
  Str own = ProgramDir("KORVACFG.EXE");
  if (FileExists(own + kModuleProgram)) return own;
  Str current = CurrentDir(0);
  if (current.empty() || current.back() != '\\') current += '\\';
  return FileExists(current + kModuleProgram) ? current : own;
}

}  // namespace

void LoadSettings() {
  gInstaller.programDir = ModuleFolder();
  gInstaller.gameDir = gInstaller.programDir;
  gInstaller.currentPlanet = 1;
  Str name = gInstaller.programDir + kSettingsName;
  // Read while no other copy of KORVACFG replaces the file.
  LockUpdates(gInstaller.programDir, kSettingsLockSlot);
  CheckIo("LoadSettings");
  if (FileExists(name)) ReadSettingsFile(name);
  UnlockUpdates();
}

void SaveSettings() {
  std::string contents =
      gInstaller.gameDir.str() + "\r\n" + IntToStr(gInstaller.currentPlanet).str() + "\r\n";
  Str tempName = gInstaller.programDir + kSettingsTempName;
  // One copy of KORVACFG at a time writes the scratch file and puts it in place.
  LockUpdates(gInstaller.programDir, kSettingsLockSlot);
  CheckIo("SaveSettings");
  WriteFileSynced(tempName, contents);
  if (!IoPending()) ReplaceFile(tempName, gInstaller.programDir + kSettingsName);
  if (IoPending()) DiscardScratchFile(tempName);
  CheckIo("SaveSettings");
  UnlockUpdates();
}
