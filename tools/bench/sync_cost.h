// The price of the program's durability: one appended line made durable with
// fdatasync, and one folder synced with fsync, as an install does them, on
// the file system of the build folder.
#pragma once

#include <string>
#include <vector>

struct SyncCost {
  bool ok = false;
  std::string error;
  std::vector<double> appendSyncMs;  // fdatasync after a line appended, per try
  std::vector<double> folderSyncMs;  // fsync of the folder after a rename, per try
};

SyncCost MeasureSyncCost(const std::string& folder, int tries);
