// KORVACFG: installs the module's entry into a planet's module list of the game.
// Without arguments the full-screen installer; with them one command for a
// sysop's shell or script.
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/main_menu.h"
#include "platform/dos_handles.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  StopWhenMemoryRunsOut();
  // A file-size limit is a failed write that the program undoes and reports.
  IgnoreFileSizeSignal();
  if (argc > 1) return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  RunKorvacfg();
}
