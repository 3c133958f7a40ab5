// Another copy of KORVACFG in the middle of its step on a planet's list, as the
// tests play it: the write lock on that list's byte of MAIL/KORVACFG.LCK.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace e2e {

// Holds the lock of planet `planet`'s list in `mailDir` (the lock file is made
// when missing); the open file, to close to let go, or -1.
inline int HoldInstallersLock(const std::string& mailDir, int planet) {
  int fd = open((mailDir + "/KORVACFG.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return -1;
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 128 + planet;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace e2e
