// Which process holds a lock that this one was refused, as far as this
// machine can tell: a classic POSIX lock names its process in the answer to
// F_OFD_GETLK; an open file description's lock (as KORVACFG's own are) names
// none there, but the process that has the file open lists the lock in
// /proc/PID/fdinfo. A holder on another machine (through a network file
// system), or one whose /proc entries this account may not read, stays unknown.
#pragma once

#include <string>

struct LockHolder {
  int pid = -1;      // -1: not known
  std::string name;  // the holder's command name (/proc/PID/comm), when known
};

// The holder of a write lock on byte `offset` of the open file `fd`.
LockHolder FindLockHolder(int fd, long long offset);
