// A live test of the sharing locks in a folder: a scratch file is held by a
// second process in deny-all mode, and this process must be refused when it
// opens the file too. The scratch file is removed again.
#pragma once

#include <string>

#include "platform/short_string.h"

enum class SharingProbe {
  kWorks,         // the second process's hold was seen
  kLocksRefused,  // the file system refuses byte-range locks: opens go on without sharing
  kNotSeen,       // the locks were taken but not seen from the other process
  kNoScratch,     // no scratch file could be made in the folder
  kFailed,        // the test itself could not run
};

struct SharingProbeResult {
  SharingProbe verdict = SharingProbe::kFailed;
  std::string detail;
};

// `dosFolder` without a trailing backslash.
SharingProbeResult ProbeSharing(const Str& dosFolder);
