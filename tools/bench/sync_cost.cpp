/*
 * Times two syncs per try in a scratch folder under the given one: fdatasync after an appended
 * line, then fsync of the folder after a rename. Opening, writing and renaming stay outside the
 * timed spans. The first failure ends the tries and leaves ok false, though earlier times are
 * kept.
 */
#include "tools/bench/sync_cost.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

double MillisecondsOf(int (*sync)(int), int fd) {
  auto start = std::chrono::steady_clock::now();
  sync(fd);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

SyncCost MeasureSyncCost(const std::string& folder, int tries) {
  SyncCost cost;
  std::string pattern = folder + "/sync-cost-XXXXXX";
  // mkdtemp fills in the X's in place, so from here on pattern is the folder's real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    cost.error = "cannot make a folder in " + folder;
    return cost;
  }
  const std::string list = pattern + "/IGM1.DAT", scratch = pattern + "/IGM2.BAK";
  const char line[] = "`!M`3irovane `!R`3esort|C:\\DOORS\\RESORT\\KORVA.EXE *\r\n";
  for (int i = 0; i < tries; ++i) {
    int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
    int dir = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Made anew on each try, because the rename below takes the name away.
    int made = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    bool written = fd >= 0 && dir >= 0 && made >= 0 &&
                   write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
    if (written) {
      cost.appendSyncMs.push_back(MillisecondsOf(fdatasync, fd));
      // The rename changes the folder's entries, which gives the fsync below something to write.
      written = rename(scratch.c_str(), (pattern + "/IGM2.DAT").c_str()) == 0;
    }
    if (written) cost.folderSyncMs.push_back(MillisecondsOf(fsync, dir));
    for (int handle : {fd, dir, made}) {
      if (handle >= 0) close(handle);
    }
    if (!written) {
      cost.error = "cannot write in " + pattern;
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  cost.ok = cost.error.empty();
  return cost;
}
