/*
 * Steps a traced child from stop to stop until it ends, reading its peak from /proc at the exit
 * stop, while its memory still exists.
 */
#include "tools/bench/peak_memory.h"

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long PeakKbOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

TracedExit FollowToExit(pid_t pid) {
  TracedExit result;
  bool first = true;
  while (pid > 0 && waitpid(pid, &result.status, 0) == pid && WIFSTOPPED(result.status)) {
    int signal = 0;
    if (first) {  // the stop at exec
      first = false;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    } else if (result.status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      result.peakKb = PeakKbOf(pid);
    } else {
      // Other stops are signals meant for the child; handing the number to PTRACE_CONT delivers
      // it, where 0 would drop it.
      signal = WSTOPSIG(result.status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  return result;
}
