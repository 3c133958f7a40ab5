// The peak memory of korvacfg's commands on giant module lists: a sparse list
// of 1 GiB without a line end, and a list of 100 MB. The lists are read
// through a fixed buffer, so neither may take more than a small bound.
#pragma once

#include <string>
#include <vector>

struct ListMemoryRow {
  std::string what;  // the list and the command
  long peakKb = -1;  // the run's peak RSS, -1 when it could not be told
  int exitCode = -1;
};

struct ListMemory {
  bool ok = false;
  std::string error;
  std::vector<ListMemoryRow> rows;
};

// The bound the figures are held to.
constexpr long kListMemoryBoundKb = 16 * 1024;

// status, uninstall and install on each list, in a game made by make_demo_game.
ListMemory MeasureListMemory(const std::string& korvacfg, const std::string& makeDemoGame);
