#include "app/commands.h"

#include <string>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/health_check.h"
#include "app/installer_state.h"
#include "app/main_menu.h"
#include "app/module_list.h"
#include "app/planet_table.h"
#include "app/settings.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/retry_log.h"
#include "files/text_utils.h"
#include "files/timers.h"
#include "platform/host_info.h"
#include "platform/io_result.h"
#include "platform/program_end.h"
#include "platform/std_streams.h"

#ifndef KORVACFG_VERSION
#define KORVACFG_VERSION "1.0"
#endif

namespace {

struct CommandRunState {
  bool waitNoted = false;  // the wait for a busy file has been announced
};

CommandRunState gCommandRun;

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
  gProgramEnd.heldStatus = kStatusHeld;
  gProgramEnd.failedStatus = kStatusFailed;
  AllocatePlanetStorage();
  LoadSettings();
  if (line.waitGiven) BoundWaits(line.waitSeconds);
  if (line.gameDirGiven) {
    Str typed(line.gameDir);
    TrimRight(typed);
    gInstaller.gameDir = UpperStr(typed);
    if (gInstaller.gameDir.empty() || gInstaller.gameDir.back() != '\\') gInstaller.gameDir += '\\';
  }
}

// The game directory holds PLANETS.DAT; else says what is missing.
bool GameDirFound() {
  if (FileExists(gInstaller.gameDir + "PLANETS.DAT")) return true;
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

struct ListSummary {
  bool exists = false;
  int lines = 0;
  bool installed = false;
};

// Every line of a planet's module list, read as the install reads it.
ListSummary SummarizeList(std::int32_t planet) {
  ListSummary summary;
  Str list = ModuleListName(planet);
  summary.exists = FileExists(list);
  if (!summary.exists) return summary;
  TextFile file;
  AssignText(file, list);
  OpenTextRead(file);
  CheckIo("Status");
  std::string line;
  bool more = true;
  do {
    ReadWholeLine(file, line);
    CheckIo("Status");
    ++summary.lines;
    if (IsModuleEntry(line)) summary.installed = true;
    more = !EndOfText(file);
    CheckIo("Status");
  } while (more);
  CloseText(file);
  CheckIo("Status");
  return summary;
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
  std::string out = line.json ? "[" : "";
  for (std::int32_t planet = 1; PlanetInTable(planet); ++planet) {
    ListSummary summary = SummarizeList(planet);
    const PlanetEntry& entry = gInstaller.planetTable[planet - 1];
    // Counted as the eight-module limit counts them: the flags only with a list.
    int modules = summary.exists ? entry.moduleFlags + summary.lines : 0;
    std::string name = Cp437ToUtf8(entry.name.view());
    if (line.json) {
      out += std::string(planet > 1 ? "," : "") + "\n  {\"number\": " + std::to_string(planet) +
             ", \"name\": " + JsonString(name) + ", \"modules\": " + std::to_string(modules) +
             ", \"installed\": " + (summary.installed ? "true" : "false") +
             ", \"deleted\": " + (entry.deleted != 0 ? "true" : "false") + "}";
    } else {
      out += std::to_string(planet) + "\t" + name + "\t" + std::to_string(modules) + "\t" +
             (summary.installed ? "installed" : "-") + "\n";
    }
  }
  if (line.json) out += gInstaller.planetCount > 0 ? "\n]\n" : "]\n";
  WriteStandardOutput(out);
  return kStatusDone;
}

int RunCheck() {
  std::vector<CheckItem> items = RunHealthCheck();
  std::string out;
  for (const CheckItem& item : items) out += FormatCheckItem(item);
  WriteStandardOutput(out);
  return CheckExitStatus(items);
}

}  // namespace

void NoteCommandWait(const char* file, int code) {
  if (!gProgramEnd.command || gCommandRun.waitNoted) return;
  gCommandRun.waitNoted = true;
  std::string bound = gWaitLimit.bounded
                          ? "at most " + std::to_string(WaitLimitRemainingMs(0) / 1000.0) + " s"
                          : "as the installer does";
  Message(std::string(file) + " is busy (DOS error " + std::to_string(code) + " " +
          Shown(ErrorText(static_cast<std::uint16_t>(code))) + "); waiting " + bound);
}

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
  StartCommand(line);
  switch (line.command) {
    case Command::kStatus:
      return RunStatus(line);
    case Command::kCheck:
      return RunCheck();
    default:
      return kStatusUsage;
  }
}
