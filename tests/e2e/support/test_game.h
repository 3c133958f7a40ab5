// A game for the end-to-end tests: made by the fixture tool in <scratch>/GAME,
// with the module's door folder <scratch>/RESORT beside it holding a copy of
// korvacfg, and the module's entry as korvacfg writes it from there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/support/terminal_harness.h"

namespace e2e {

inline constexpr std::string_view kModuleMarker = "`!M`3irovane `!R`3esort";

// A host directory in the DOS form korvacfg shows it (drive C: is the host
// root), with its trailing backslash.
inline std::string DosDirOf(const std::string& hostDir) {
  std::string dos = "C:";
  for (char c : hostDir) dos += c == '/' ? '\\' : c;
  return dos + "\\";
}

// The module's line that korvacfg started in `hostDoorDir` appends.
inline std::string ModuleEntryFor(const std::string& hostDoorDir) {
  return std::string(kModuleMarker) + "|" + DosDirOf(hostDoorDir) + "KORVA.EXE *";
}

class TestGame {
 public:
  // Runs the fixture tool with `options` added; false when it fails (its
  // output then in `output`).
  bool Make(const std::vector<std::string>& options, std::string* output = nullptr) const {
    std::vector<std::string> argv = {MakeDemoGamePath(), "--game",     GameDir(),     "--door",
                                     DoorDir(),          "--korvacfg", KorvacfgPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv, output) == 0;
  }

  std::string Root() const { return scratch_.Path(); }
  std::string GameDir() const { return scratch_ / "GAME"; }
  std::string DoorDir() const { return scratch_ / "RESORT"; }
  std::string DoorDirDos() const { return DosDirOf(DoorDir()); }
  std::string Entry() const { return ModuleEntryFor(DoorDir()); }

 private:
  ScratchDir scratch_;
};

}  // namespace e2e
