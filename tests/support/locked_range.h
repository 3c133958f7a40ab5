// Another program (the game under its DOS emulator) locks a byte range of a
// file from a handle of its own, as the emulator carries a DOS record lock
// (INT 21h 5Ch) to the host: an open-file-description lock.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

class LockedRange {
 public:
  LockedRange(const std::string& hostPath, off_t start, off_t length, short type = F_WRLCK) {
    fd_ = open(hostPath.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~LockedRange() {
    if (fd_ >= 0) close(fd_);
  }
  LockedRange(const LockedRange&) = delete;
  LockedRange& operator=(const LockedRange&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};
