#include "app/commands.h"

#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/dosemu_check.h"
#include "app/exit_status.h"
#include "app/game_dir_prompt.h"
#include "app/health_check.h"
#include "app/install.h"
#include "app/installer_state.h"
#include "app/main_menu.h"
#include "app/module_list.h"
#include "app/planet_table.h"
#include "app/removal.h"
#include "app/settings.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/retry_log.h"
#include "files/text_utils.h"
#include "files/timers.h"
#include "platform/dos_handles.h"
#include "platform/dos_paths.h"
#include "platform/game_processes.h"
#include "platform/host_info.h"
#include "platform/io_result.h"
#include "platform/program_end.h"
#include "platform/screen_memory.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"
#include "platform/update_lock.h"

#ifndef KORVACFG_VERSION
#define KORVACFG_VERSION "1.0"
#endif

namespace {

void Message(const std::string& text) {
  WriteStandardError("korvacfg: " + text + "\n");
}

std::string Shown(const Str& dosText) {
  return Cp437ToUtf8(dosText.view());
}

// No terminal is taken: the screen memory that shared steps write to is never
// sent, and their stops report on standard error with the command's statuses.
void StartCommand(const CommandLine& line) {
  gProgramEnd.command = true;
  // A stop signal ends the command in its next wait or after its step, with
  // 255 and no probe or scratch file left (see DosMarkScratch).
  CatchBreakSignals();
  gProgramEnd.heldStatus = kStatusHeld;
  gProgramEnd.failedStatus = kStatusFailed;
  AllocatePlanetStorage();
  LoadSettings();
  if (line.waitGiven) {
    BoundWaits(line.waitSeconds);
    gUpdateLock.waitLimitMs = static_cast<long>(line.waitSeconds * 1000.0 + 0.5);  // >= 0
  }
  if (line.gameDirGiven) {
    Str typed(line.gameDir);
    TrimRight(typed);
    NormaliseGameDir(typed);
  }
}

// The game directory holds PLANETS.DAT; else says what is missing. A planet
// file that another program holds so that it cannot be opened at all stops
// the command as held.
bool GameDirFound() {
  if (GameDirLeavesRoomForItsFiles() && FileExists(gInstaller.gameDir + "PLANETS.DAT")) {
    return true;
  }
  if (gDosHandles.lastRefusalShared) {
    Message("PLANETS.DAT in " + Shown(gInstaller.gameDir) + " is held by another program");
    std::exit(kStatusHeld);
  }
  std::string host = HostPathOf(gInstaller.gameDir);
  if (host.empty() || !HostFileStatus(host).isDirectory) {
    Message("game directory " + Shown(gInstaller.gameDir) + " is not there" +
            (host.empty() ? std::string(" (its drive is not mapped)") : " (" + host + ")"));
  } else {
    Message("no PLANETS.DAT in the game directory " + Shown(gInstaller.gameDir) + " (" + host +
            ")");
  }
  return false;
}

struct PlanetList {
  bool exists = false;
  ListSummary summary;
};

// The name of a planet's module list in the MAIL folder read once, or empty
// when it has none. A folder that cannot be listed is asked name by name.
Str FoundModuleList(const FolderNames& mail, std::int32_t planet) {
  Str list = ModuleListName(planet);
  if (!mail.read) return FileExists(list) || gDosHandles.lastRefusalShared ? list : Str();
  Str name = MatchInFolder(mail, Str("IGM") + IntToStr(planet) + ".DAT");
  return name.empty() ? Str() : MailFolderName() + "\\" + name;
}

// A planet's module list, read as the install reads it. A list that another
// program holds stops the command as held.
PlanetList ReadPlanetList(const Str& list) {
  PlanetList result;
  result.exists = !list.empty();
  if (!result.exists) return result;
  result.summary = SummarizeModuleList(list);
  CheckIo("Status");
  return result;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int RunStatus(const CommandLine& line) {
  if (!GameDirFound()) return kStatusNoGameDir;
  LoadPlanetTable();
  const FolderNames mail = ListDosFolder(MailFolderName());
  std::string out = line.json ? "[" : "";
  for (std::int32_t planet = 1; PlanetInTable(planet); ++planet) {
    PlanetList list = ReadPlanetList(FoundModuleList(mail, planet));
    const PlanetEntry& entry = gInstaller.planetTable[planet - 1];
    // Counted as the eight-module limit counts them: the flags only with a
    // list, a torn end not at all.
    int modules = list.exists ? entry.moduleFlags + list.summary.lines : 0;
    bool installed = list.summary.entries > 0;
    bool torn = list.summary.tornEnd;
    std::string name = Cp437ToUtf8(entry.name.view());
    if (line.json) {
      out += std::string(planet > 1 ? "," : "") + "\n  {\"number\": " + std::to_string(planet) +
             ", \"name\": " + JsonString(name) + ", \"modules\": " + std::to_string(modules) +
             ", \"installed\": " + (installed ? "true" : "false") +
             ", \"deleted\": " + (entry.deleted != 0 ? "true" : "false") +
             ", \"torn_end\": " + (torn ? "true" : "false") + "}";
    } else {
      out += std::to_string(planet) + "\t" + name + "\t" + std::to_string(modules) + "\t" +
             (installed ? "installed" : "-") + (torn ? "\ttorn end" : "") + "\n";
    }
  }
  if (line.json) out += gInstaller.planetCount > 0 ? "\n]\n" : "]\n";
  WriteStandardOutput(out);
  return kStatusDone;
}

std::string PlanetLabel(std::int32_t planet) {
  return "planet " + std::to_string(planet) + " (" + Shown(PlanetName(planet)) + ")";
}

// The dialogues' first steps: the game directory with its planet file, the
// MAIL directory made where it is missing, and the planet table.
bool OpenGame() {
  if (!GameDirFound()) return false;
  std::string hostGameDir = CanonicalHostPath(HostPathOf(gInstaller.gameDir));
  GameProcessScan scan = ScanGameProcesses(hostGameDir);  // read once for both
  for (const std::string& warning : EmulatorWarnings(scan)) Message("warning: " + warning);
  for (const std::string& notice : DosemuNotices(hostGameDir, scan)) Message("warning: " + notice);
  // The shared step also "creates" a MAIL folder that is there but takes no
  // file (a read-only mount): only a folder that was not there was made.
  bool mailThere = HostFileStatus(HostPathOf(MailFolderName())).isDirectory;
  if (EnsureMailDir() && !mailThere) Message("created " + Shown(MailFolderName()));
  ResetScreenMemory();  // what the shared steps showed has been said
  LoadPlanetTable();
  return true;
}

// The installers' lock is waited for within what is left of --wait.
void KeepLockWaitInBound() {
  gUpdateLock.waitLimitMs = WaitLimitRemainingMs(gUpdateLock.waitLimitMs);
}

// A list that is there but that another program holds so that it cannot even
// be looked at: the removal's dialogue says there is none; the command stops.
void StopIfListHeld(const RemovalOutcome& outcome) {
  if (outcome.listThere || !gDosHandles.lastRefusalShared) return;
  std::string refusal = TakeFileRefusal();
  if (!refusal.empty()) Message(refusal);
  Message("the module list is held by another program");
  std::exit(kStatusHeld);
}

bool PlanetKnown(std::int32_t planet) {
  if (PlanetInTable(planet)) return true;
  Message("no planet " + std::to_string(planet) + " in PLANETS.DAT, which has planets 1 to " +
          std::to_string(gInstaller.planetCount));
  return false;
}

int RunInstall(const CommandLine& line) {
  if (!OpenGame()) return kStatusNoGameDir;
  if (!PlanetKnown(line.planet)) return kStatusNoSuchPlanet;
  gInstaller.currentPlanet = static_cast<std::int8_t>(line.planet);
  std::string label = PlanetLabel(line.planet);
  if (PlanetDeleted(line.planet)) {
    Message("warning: " + label + " is deleted; no one will be able to use the module there");
  }
  KeepLockWaitInBound();
  switch (PutModuleEntry()) {
    case InstallOutcome::kAlreadyThere:
      WriteStandardOutput("already installed on " + label + "\n");
      return kStatusAlreadyThere;
    case InstallOutcome::kPlanetFull:
      WriteStandardOutput(label + " already has eight modules\n");
      return kStatusPlanetFull;
    case InstallOutcome::kEntryTooLong:
      Message("the module's folder " + Shown(gInstaller.programDir) +
              " is too long for the line in the planet's module list");
      return kStatusEntryTooLong;
    case InstallOutcome::kAppended:
      break;
  }
  ConfirmInstall();
  WriteStandardOutput("installed on " + label + "\n");
  return kStatusDone;
}

std::string Copies(int removed) {
  return removed == 1 ? "1 copy" : std::to_string(removed) + " copies";
}

int RunUninstallAll() {
  std::string planets;
  int removed = 0;
  for (std::int32_t planet = 1; PlanetInTable(planet); ++planet) {
    gInstaller.currentPlanet = static_cast<std::int8_t>(planet);
    KeepLockWaitInBound();
    RemovalOutcome outcome = TakeModuleOff(planet, false);
    StopIfListHeld(outcome);
    if (outcome.removed == 0) continue;
    removed += outcome.removed;
    planets += (planets.empty() ? "" : ", ") + std::to_string(planet);
  }
  if (removed == 0) {
    WriteStandardOutput("not installed on any planet\n");
    return kStatusNotThere;
  }
  bool onePlanet = planets.find(',') == std::string::npos;
  WriteStandardOutput("removed " + Copies(removed) + " from planet" + (onePlanet ? " " : "s ") +
                      planets + "\n");
  return kStatusDone;
}

int RunUninstall(const CommandLine& line) {
  if (!OpenGame()) return kStatusNoGameDir;
  if (line.allPlanets) return RunUninstallAll();
  if (!PlanetKnown(line.planet)) return kStatusNoSuchPlanet;
  gInstaller.currentPlanet = static_cast<std::int8_t>(line.planet);
  std::string label = PlanetLabel(line.planet);
  KeepLockWaitInBound();
  RemovalOutcome outcome = TakeModuleOff(line.planet, false);
  StopIfListHeld(outcome);
  if (!outcome.listThere) {
    WriteStandardOutput("not installed on " + label + ": it has no module list\n");
    return kStatusNotThere;
  }
  if (outcome.removed == 0) {
    WriteStandardOutput("not installed on " + label + "\n");
    return kStatusNotThere;
  }
  WriteStandardOutput("removed " + Copies(outcome.removed) + " from " + label + "\n");
  return kStatusDone;
}

int RunCheck(const CommandLine& line) {
  std::vector<CheckItem> items =
      RunHealthCheck(line.gameDirGiven ? line.gameDir : Shown(gInstaller.gameDir));
  std::string out;
  for (const CheckItem& item : items) out += FormatCheckItem(item);
  WriteStandardOutput(out);
  return CheckExitStatus(items);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line = ParseCommandLine(arguments);
  switch (line.command) {
    case Command::kNone:
      WriteStandardError("korvacfg: " + line.error + "\n" + UsageText());
      return kStatusUsage;
    case Command::kHelp:
      WriteStandardOutput(UsageText());
      return kStatusDone;
    case Command::kVersion:
      WriteStandardOutput("korvacfg " KORVACFG_VERSION " (Mirovane Resort Config)\n");
      return kStatusDone;
    default:
      break;
  }
  // check reports a bad drive map as one of its items; the others stop on it.
  if (line.command != Command::kCheck) StopOnBadDriveMap();
  StartCommand(line);
  switch (line.command) {
    case Command::kStatus:
      return RunStatus(line);
    case Command::kCheck:
      return RunCheck(line);
    case Command::kInstall:
      return RunInstall(line);
    case Command::kUninstall:
      return RunUninstall(line);
    default:
      return kStatusUsage;
  }
}
