// A DOSBox-X process's mark of a deny-* open: one process-owned (classic, not
// open-file-description) lock on byte 2^32 of the file, held by a forked child
// until the object ends. F_RDLCK: an open that reads and denies writing;
// F_WRLCK: one that writes and denies reading.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class DosboxXMark {
 public:
  DosboxXMark(const std::string& hostPath, short type) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ < 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    if (pid_ == 0) {
      close(ready[0]);
      int fd = open(hostPath.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = off_t{1} << 32;
      lock.l_len = 1;
      char answer = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~DosboxXMark() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  DosboxXMark(const DosboxXMark&) = delete;
  DosboxXMark& operator=(const DosboxXMark&) = delete;
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};
