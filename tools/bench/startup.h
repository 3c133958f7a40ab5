// The start of korvacfg beside the least a program can do: the time until its
// first frame stands on the terminal, and the peak memory of the run.
#pragma once

#include <string>
#include <vector>

struct StartupRuns {
  bool ok = false;
  std::string error;
  // One entry per run.
  std::vector<double> korvacfgMillis;  // start to the first frame, in a pty
  std::vector<double> writerMillis;    // the same bytes from a C program, one write
  std::vector<double> korvacfgRssKb;   // peak RSS of a run to the main menu and Q (-1 unknown)
  std::vector<double> writerRssKb;
  std::vector<double> trueRssKb;  // /bin/true
};

// `firstFrame` is what korvacfg sent for its first frame (the C program is
// handed the same bytes); `runs` runs of each.
StartupRuns MeasureStartup(const std::string& korvacfg, const std::string& writeFrame,
                           const std::string& firstFrame, int runs);
