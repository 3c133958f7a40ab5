// The command line for sysops and scripts. Without arguments the program is
// the full-screen installer; with them it runs one command without a terminal.
#pragma once

#include <string>
#include <vector>

enum class Command { kNone, kHelp, kVersion, kStatus, kInstall, kUninstall, kCheck };

struct CommandLine {
  Command command = Command::kNone;
  std::string gameDir;  // as given (DOS or Linux form); empty: the saved one
  bool gameDirGiven = false;
  int planet = 0;           // 1 to kPlanetTableSize
  bool allPlanets = false;  // uninstall --planet all
  bool json = false;        // status --json
  bool waitGiven = false;
  double waitSeconds = 0;  // --wait
  std::string error;       // what was wrong, when parsing failed
};

// Reads the arguments after the program name. On a mistake `error` names it
// and `command` is kNone.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, ending with a line end.
std::string UsageText();
