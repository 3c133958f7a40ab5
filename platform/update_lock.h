// KORVACFG's own lock, between copies of KORVACFG only. A copy that reads a
// module list, decides and writes it (an install's look for its entry, count
// and append; a removal's read and replacement), or that reads or replaces its
// settings file, holds this lock for the step, so that two copies never split
// each other's steps. The game never takes it: its access to its files stays
// that of the share modes alone.
//
// The lock is a write lock (fcntl F_OFD_SETLK, F_WRLCK) on one byte of a small
// file of KORVACFG's own, KORVACFG.LCK, in the folder of the files it guards
// (the game's MAIL folder, the module's folder). The file is never replaced or
// deleted, so that every copy locks the same file. Byte 128 + n guards the
// module list of planet n (n from -128 to 127), byte 256 the settings file.
// Other tools that change these files can take part by taking the same byte.
#pragma once

#include "platform/short_string.h"

constexpr int kSettingsLockSlot = 256;
constexpr const char* kUpdateLockName = "KORVACFG.LCK";

constexpr int ListLockSlot(int planet) {
  return 128 + planet;
}

struct UpdateLockState {
  // How long a copy waits for another one's step before it gives up.
  long waitLimitMs = 5000;
  int fd = -1;  // the lock file while a lock is held, else -1
};

extern UpdateLockState gUpdateLock;

// Waits for `slot` of the lock file in `folder` (a DOS path, with or without a
// trailing backslash) and holds it. 0 when held, and also where the lock cannot
// be had at all (the folder takes no new file, its file system no locks: then
// the step goes on as it would without). 5 when another copy held it for the
// whole wait, or when the lock file is not a regular file (a planted link), with
// the reason for TakeFileRefusal. A stop signal (BreakRequested) ends the wait
// at once, with 0 and no lock held: the caller stops the program.
int DosLockUpdate(const Str& folder, int slot);

// Lets go of the lock, if one is held.
void DosUnlockUpdate();
