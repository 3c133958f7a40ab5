// The CPU that korvacfg spends while it retries a damaged planet file for its
// three seconds: the retries must sleep between attempts, not spin.
#pragma once

#include <string>

struct RetryCpu {
  bool ok = false;
  std::string error;
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system time of the program
};

// Runs korvacfg (no terminal, keys on a pipe) on a game whose planet file ends
// in a partial record, made with make_demo_game, until the retries give up.
RetryCpu MeasureRetryCpu(const std::string& korvacfg, const std::string& makeDemoGame);
