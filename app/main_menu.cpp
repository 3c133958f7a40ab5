/*
 * Runs the full-screen session: start-up steps in a fixed order, then a loop that draws the menu,
 * takes one key and hands control to the install or removal dialogue until the operator quits. The
 * dialogues share gInstaller, defined here, so a planet chosen in one round is still the current
 * planet in the next.
 */
#include "app/main_menu.h"

#include <new>
#include <string>

#include "app/install.h"
#include "app/installer_state.h"
#include "app/removal.h"
#include "app/settings.h"
#include "app/title_picture.h"
#include "console/console_services.h"
#include "console/cursor_shape.h"
#include "console/markup_writer.h"
#include "console/prompts.h"
#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/dos_paths.h"
#include "platform/program_end.h"

InstallerState gInstaller;

namespace {

void DrawMainMenu() {
  WriteCodesLn("`C");
  DrawTitlePicture();
  MoveCursor(1, 10);
  WriteCodesLn(CenterCodes(" `%`!M`3irovane `!R`3esort `!C`3onfig  ", 78) + "`r0`\\`\\");
  WriteCodesLn(CenterCodes("`9[`!I`9]install", 74));
  WriteCodesLn(CenterCodes("`9[`!U`9]ninstall", 76));
  WriteCodesLn(CenterCodes("`9[`!Q`9]uit`\\`\\", 70));
  WriteCodes("                 `!Y`3our choice`!?`9   [`!I`9] : `%");
}

void RunMainMenu() {
  for (;;) {
    ForgetFileRefusal();  // what a dialogue passed over does not follow the next one
    DrawMainMenu();
    GetChoice(gInstaller.choiceKey, "IUQ");
    switch (gInstaller.choiceKey) {
      case 'I':
        InstallModule();
        break;
      case 'U':
        RemoveModule();
        break;
      // Q is the only other key offered, so leaving this loop leads straight to the farewell in
      // RunKorvacfg.
      default:
        return;
    }
  }
}

}  // namespace

namespace {

constexpr int kBadSetupExitCode = 2;

template <typename T>
T* AllocateOrStop(std::size_t count) {
  // The nothrow form gives null on failure, which the test below needs; the trailing parentheses
  // zero the record bytes, which would otherwise start undefined.
  T* block = new (std::nothrow) T[count]();
  if (block == nullptr) RuntimeErrorStop(kHeapOverflow, "AllocatePlanetStorage");
  return block;
}

}  // namespace

void StopOnBadDriveMap() {
  const std::string problem = DriveMapProblem();
  if (!problem.empty()) StartupStop("korvacfg: " + problem, kBadSetupExitCode);
}

// The planet storage lives for the whole run; the program ends by exiting.
void AllocatePlanetStorage() {
  gInstaller.planetTable = AllocateOrStop<PlanetEntry>(kPlanetTableSize);
  gInstaller.scratchRecord = AllocateOrStop<std::uint8_t>(kPlanetRecordSize);
  gInstaller.currentRecord = AllocateOrStop<std::uint8_t>(kPlanetRecordSize);
}

void RunKorvacfg() {
  StopOnBadDriveMap();
  InitConsole();
  // Must come before the menu: LoadPlanetTable, which the removal calls, writes through these
  // pointers without testing them.
  AllocatePlanetStorage();
  LoadSettings();
  RunMainMenu();
  WriteCodesLn("`\\`\\  `!T`3hanks for trying `!M`3irovane Resort.");
  UnderlineCursor();
  EndProgram(0);
}
