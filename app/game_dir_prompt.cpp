#include "app/game_dir_prompt.h"

#include "app/installer_state.h"
#include "console/line_editor.h"
#include "console/markup_writer.h"
#include "console/prompts.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/retry_log.h"
#include "files/text_utils.h"
#include "platform/dos_paths.h"
#include "platform/io_result.h"

namespace {

constexpr std::int16_t kDirFieldWidth = 60;
constexpr std::int16_t kFieldBackground = 1;   // blue
constexpr std::int16_t kFieldForeground = 15;  // white

// The longest name the dialogues put after the game directory:
// MAIL\IGM-128.BAK (a negative planet from a settings file made by hand).
constexpr std::size_t kLongestGameFileName = 16;

void UpperWithBackslash(const Str& typed) {
  gInstaller.gameDir = UpperStr(typed);
  if (gInstaller.gameDir.empty() || gInstaller.gameDir.back() != '\\') {
    gInstaller.gameDir += '\\';
  }
}

void ReportMissingPlanetFile() {
  WriteCodesLn("  `%** `bCANNOT LOCATE `!PLANETS.DAT `bIN THAT DIR `%**`\\");
  WriteCodesLn("  `%** `bTHIS FILE IS CREATED THE 1ST TIME YOU USE `%**`\\");
  WriteCodesLn("  `%** `bVASTCFG.EXE.                              `%**`\\");
  WriteFileRefusal();  // a planet file that is there but refused says why
  Warble();
  MorePrompt();
}

}  // namespace

// A Linux path typed while drives are mapped is the Linux folder, kept in its
// DOS form (see LinuxDirAsDosPath), so that every name made from it reads the
// same way.
void NormaliseGameDir(const Str& typed) {
  UpperWithBackslash(typed);
  Str dosPath = LinuxDirAsDosPath(gInstaller.gameDir);
  if (dosPath != gInstaller.gameDir) UpperWithBackslash(dosPath);
}

bool GameDirLeavesRoomForItsFiles() {
  return gInstaller.gameDir.size() + kLongestGameFileName <= Str::kMaxLength;
}

bool EnsureMailDir() {
  Str mailDir = gInstaller.gameDir + "MAIL";
  if (DirExists(mailDir)) return false;
  WriteCodesLn("`\\  `2Creating MAIL dir.");
  MakeDir(mailDir);
  // A module folder that no DOS path names exactly is not entered; the
  // program stays where it was started.
  if (gInstaller.doorFolderFault == DoorFolderFault::kNone) ChangeDir(gInstaller.programDir);
  CheckIo("AskGameDir");
  return true;
}

bool AskGameDir() {
  WriteCodesLn("`\\`\\  `9Please specify which directory `!PLANETS.DAT`9 is in.");
  WriteCodes("  Directory : `%");
  Str typed =
      EditLine(0, 0, kDirFieldWidth, kFieldBackground, kFieldForeground, gInstaller.gameDir);
  NormaliseGameDir(typed);
  WriteCodesLn("`\\");
  if (!GameDirLeavesRoomForItsFiles() || !FileExists(gInstaller.gameDir + "PLANETS.DAT")) {
    ReportMissingPlanetFile();
    return false;
  }
  WriteCodesLn("  `%** `!DIR IS GOOD `%**");
  EnsureMailDir();
  return true;
}
