// The commands of the command line (status, install, uninstall, check), run
// without a terminal: results on standard output, messages on standard error.
// They go through the same steps as the dialogues, with the same sharing
// modes, retries, limits, ERROR.LOG and settings.
#pragma once

#include <string>
#include <vector>

// Runs the command that the arguments name; the exit status.
int RunCommandLine(const std::vector<std::string>& arguments);
