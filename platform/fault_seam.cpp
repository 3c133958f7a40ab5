/*
 * Numbers each host file operation and, from settings taken once out of the environment, lets it
 * go on, fails it, cuts a write short or raises a signal. A caller asks BeforeOp, makes the
 * operation only if told to, takes the error from InjectedError on kFail, and calls AfterOp before
 * the next BeforeOp. Everything lives in gFaultSeam, unlocked, so the numbering holds for one
 * thread. The reports are written by exit handlers, so a run ended by SIGKILL leaves none.
 */
#include "platform/fault_seam.h"

#ifdef KORVACFG_TEST_SEAMS

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dos_host {

FaultSeamState gFaultSeam;

namespace {

// Indexed by OpKind, so the order must follow that enum; the same names are read from the settings
// and written to the reports.
const char* const kKindNames[kOpKinds] = {
    "open",   "create", "read",  "write", "close", "seek", "truncate", "sync",  "stat",     "lock",
    "unlink", "rename", "mkdir", "chdir", "cwd",   "list", "readlink", "owner", "datasync", "walk"};

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  // Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8. Text that is no number
  // gives 0, not the fallback.
  return std::strtol(text, nullptr, 0);
}

int ErrnoNamed(const char* text) {
  struct Named {
    const char* name;
    int value;
  };
  static const Named kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT},
                                 {"EFBIG", EFBIG},   {"EACCES", EACCES}, {"EROFS", EROFS},
                                 {"EPERM", EPERM},   {"ENOENT", ENOENT}};
  if (text == nullptr || *text == '\0') return EIO;
  for (const Named& named : kNames) {
    if (std::strcmp(text, named.name) == 0) return named.value;
  }
  // A name not in the table parses as 0 and so ends as EIO, while "28" gives error 28.
  long number = std::strtol(text, nullptr, 0);
  return number > 0 ? static_cast<int>(number) : EIO;
}

int SignalNamed(const char* text) {
  if (text == nullptr || *text == '\0' || std::strcmp(text, "KILL") == 0) return SIGKILL;
  if (std::strcmp(text, "TERM") == 0) return SIGTERM;
  if (std::strcmp(text, "HUP") == 0) return SIGHUP;
  if (std::strcmp(text, "INT") == 0) return SIGINT;
  long number = std::strtol(text, nullptr, 0);
  return number > 0 ? static_cast<int>(number) : SIGKILL;
}

void ReadFailKinds(const char* text) {
  if (text == nullptr || *text == '\0') return;
  gFaultSeam.failKindsGiven = true;
  std::string list = text;
  std::size_t start = 0;
  // With "write,sync" the first comma is at 5, so "write" is taken and start moves to 6; no
  // further comma is found, so "sync" is the last. An empty name, as after a trailing comma,
  // matches no kind.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    for (int kind = 0; kind < kOpKinds; ++kind) {
      if (name == kKindNames[kind]) gFaultSeam.failKinds[kind] = true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Written with the plain system calls, which the seam does not count.
extern "C" void WriteOpCounts() {
  int fd = ::open(gFaultSeam.countPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string text = "all " + std::to_string(gFaultSeam.total) + "\n";
  for (int kind = 0; kind < kOpKinds; ++kind) {
    if (gFaultSeam.counts[kind] == 0) continue;
    text += std::string(kKindNames[kind]) + " " + std::to_string(gFaultSeam.counts[kind]) + "\n";
  }
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

extern "C" void WriteOpTrace() {
  int fd = ::open(gFaultSeam.tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string text;
  for (unsigned char kind : gFaultSeam.trace) text += std::string(kKindNames[kind]) + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

void ReadSeamSettings() {
  // Set once and not cleared here, so later changes to the environment have no effect.
  gFaultSeam.ready = true;
  gFaultSeam.killAt = EnvNumber("KORVACFG_TEST_KILL_AT", 0);
  gFaultSeam.killAfter = EnvNumber("KORVACFG_TEST_KILL_AFTER", 0);
  gFaultSeam.killSignal = SignalNamed(std::getenv("KORVACFG_TEST_KILL_SIGNAL"));
  if (const char* kind = std::getenv("KORVACFG_TEST_KILL_KIND"); kind != nullptr) {
    for (int k = 0; k < kOpKinds; ++k) {
      if (std::strcmp(kind, kKindNames[k]) == 0) gFaultSeam.killKind = k;
    }
  }
  gFaultSeam.failAt = EnvNumber("KORVACFG_TEST_FAIL_AT", 0);
  gFaultSeam.failErrno = ErrnoNamed(std::getenv("KORVACFG_TEST_FAIL_ERRNO"));
  gFaultSeam.failTimes = EnvNumber("KORVACFG_TEST_FAIL_TIMES", 1);
  gFaultSeam.failShort = EnvNumber("KORVACFG_TEST_FAIL_SHORT", 0) != 0;
  ReadFailKinds(std::getenv("KORVACFG_TEST_FAIL_KIND"));
  if (const char* path = std::getenv("KORVACFG_TEST_COUNT_OPS"); path != nullptr && *path) {
    gFaultSeam.countPath = path;
    // Registered only when a path is given. Exit handlers run in reverse order of registration and
    // construction, so gFaultSeam is still alive in them as long as the first host call comes
    // after it was built.
    std::atexit(WriteOpCounts);
  }
  if (const char* path = std::getenv("KORVACFG_TEST_TRACE_OPS"); path != nullptr && *path) {
    gFaultSeam.tracePath = path;
    std::atexit(WriteOpTrace);
  }
}

}  // namespace

Verdict BeforeOp(OpKind kind) {
  if (!gFaultSeam.ready) ReadSeamSettings();
  long number = ++gFaultSeam.total;
  ++gFaultSeam.counts[kind];
  if (!gFaultSeam.tracePath.empty()) gFaultSeam.trace.push_back(static_cast<unsigned char>(kind));
  // The operation's number among those that KILL_AT and KILL_AFTER count.
  long killNumber = number;
  // With a kind chosen, operations of other kinds get 0, which neither KILL_AT nor KILL_AFTER can
  // match, since both must be above 0.
  if (gFaultSeam.killKind >= 0)
    killNumber = kind == gFaultSeam.killKind ? ++gFaultSeam.killCandidates : 0;
  gFaultSeam.lastKillNumber = killNumber;
  if (gFaultSeam.killAt > 0 && gFaultSeam.killAt == killNumber) ::raise(gFaultSeam.killSignal);
  if (gFaultSeam.failAt <= 0) return Verdict::kGo;
  if (gFaultSeam.failKindsGiven && !gFaultSeam.failKinds[kind]) return Verdict::kGo;
  // Counted only after the kind filter, so with FAIL_KIND=sync and FAIL_AT=2 the second sync
  // fails, however many writes came before it.
  long candidate = ++gFaultSeam.failCandidates;
  if (candidate < gFaultSeam.failAt) return Verdict::kGo;
  // With FAIL_AT=3 and FAIL_TIMES=2, candidates 3 and 4 fail and 5 goes on. A FAIL_TIMES of 0
  // skips this limit.
  if (gFaultSeam.failTimes > 0 && gFaultSeam.failed >= gFaultSeam.failTimes) return Verdict::kGo;
  ++gFaultSeam.failed;
  if (kind == kOpWrite && gFaultSeam.failShort && !gFaultSeam.shortWriteDone) {
    gFaultSeam.shortWriteDone = true;
    // With FAIL_TIMES=1 the short write uses up the one failure, so the limit grows to 2 and the
    // next candidate gets the error. A limit of 0 must stay 0, or failing without end would stop
    // here.
    if (gFaultSeam.failTimes > 0) ++gFaultSeam.failTimes;  // the error itself is still to come
    return Verdict::kShortWrite;
  }
  return Verdict::kFail;
}

// Relies on the number the latest BeforeOp left behind, so another BeforeOp in between would tie
// the signal to the wrong operation.
void AfterOp() {
  if (gFaultSeam.killAfter > 0 && gFaultSeam.killAfter == gFaultSeam.lastKillNumber) {
    ::raise(gFaultSeam.killSignal);
  }
}

int InjectedError() {
  return gFaultSeam.failErrno;
}

}  // namespace dos_host

#endif  // KORVACFG_TEST_SEAMS
