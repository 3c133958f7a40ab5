#include "app/settings.h"

#include <string>

#include "app/installer_state.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/text_utils.h"
#include "platform/io_result.h"

namespace {

constexpr const char* kSettingsName = "KORVACFG.DAT";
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

}  // namespace

void LoadSettings() {
  gInstaller.programDir = ProgramDir("KORVACFG.EXE");
  gInstaller.gameDir = gInstaller.programDir;
  gInstaller.currentPlanet = 1;
  Str name = gInstaller.programDir + kSettingsName;
  if (FileExists(name)) ReadSettingsFile(name);
}

void SaveSettings() {
  std::string contents =
      gInstaller.gameDir.str() + "\r\n" + IntToStr(gInstaller.currentPlanet).str() + "\r\n";
  Str tempName = gInstaller.programDir + kSettingsTempName;
  WriteFileSynced(tempName, contents);
  CheckIo("SaveSettings");
  ReplaceFile(tempName, gInstaller.programDir + kSettingsName);
  CheckIo("SaveSettings");
}
