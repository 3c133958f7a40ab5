// The peak memory of a program the benchmark starts, measured on the program's
// own process image.
#pragma once

#include <sys/types.h>

struct TracedExit {
  long peakKb = -1;  // VmHWM as the program was about to exit; -1 when not seen
  int status = 0;    // as waitpid reports it
};

// Follows a child that asked to be traced (PTRACE_TRACEME) before its exec
// until it ends, and reads its peak resident set just before it exits. The
// figure wait4 gives for a reaped child would hold the benchmark's own size
// too, which the child had between fork and exec.
TracedExit FollowToExit(pid_t pid);
