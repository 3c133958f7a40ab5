// The fault seam of test builds: every host file operation of dos_host.cpp
// asks it first whether to go on, fail or stop the program.
//
// Builds with KORVACFG_TEST_SEAMS (the test builds; never the product) count
// every host file operation that passes through here and can stop or fail the
// program at a chosen one. The environment is read once, at the first host call:
//
//   KORVACFG_TEST_COUNT_OPS=path   at exit, writes "all N" and one "kind N" line
//                                  per kind seen to path: how many points there
//                                  are to try.
//   KORVACFG_TEST_TRACE_OPS=path   at exit, writes the kind of every operation in
//                                  order, one a line: where in a run each one is.
//   KORVACFG_TEST_KILL_AT=N        raises the stop signal right before the Nth
//                                  operation (counting from 1, all kinds).
//   KORVACFG_TEST_KILL_AFTER=N     raises it right after the Nth operation.
//   KORVACFG_TEST_KILL_KIND=K      KILL_AT and KILL_AFTER count only the operations
//                                  of that kind (as FAIL_KIND's names).
//   KORVACFG_TEST_KILL_SIGNAL=S    the stop signal: KILL (default), TERM, HUP, INT
//                                  or a number. A caught signal only sets the
//                                  program's flag; it ends where the program looks.
//   KORVACFG_TEST_FAIL_AT=N        the Nth operation, counted among those of
//                                  KORVACFG_TEST_FAIL_KIND only when that is set,
//                                  fails without being made, with the host error
//   KORVACFG_TEST_FAIL_ERRNO=E     ENOSPC, EIO (default), EDQUOT, EFBIG, EACCES,
//                                  EROFS, EPERM, ENOENT or a number.
//   KORVACFG_TEST_FAIL_KIND=K,...  open, create (an open that may create), read,
//                                  write, close, seek, truncate, sync, stat, lock,
//                                  unlink, rename, mkdir, chdir, cwd, list, readlink,
//                                  owner (a change of owner, group or mode),
//                                  datasync (the sync of an append's data),
//                                  walk (a folder or link looked at on the way).
//   KORVACFG_TEST_FAIL_TIMES=T     how many operations fail from the Nth on
//                                  (default 1; 0: every later one, as a disk that
//                                  stays full).
//   KORVACFG_TEST_FAIL_SHORT=1     a failing write first puts half of its bytes and
//                                  reports that short count, as a disk that fills
//                                  up in the middle of a write does; the next
//                                  failing write then reports the error.
//
// A failing close still releases the descriptor, as the host's close does when
// it reports a late write error.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_host.h"

namespace dos_host {

// What becomes of one host operation.
enum class Verdict { kGo, kFail, kShortWrite };

#ifdef KORVACFG_TEST_SEAMS
// What the fault seam read from the environment, and its counts so far.
struct FaultSeamState {
  bool ready = false;
  long total = 0;
  long counts[kOpKinds] = {};
  long killAt = 0, killAfter = 0;
  int killKind = -1;  // -1: KILL_AT and KILL_AFTER count every kind
  long killCandidates = 0, lastKillNumber = 0;
  int killSignal = 9;
  long failAt = 0, failTimes = 1, failCandidates = 0, failed = 0;
  int failErrno = 0;
  bool failKindsGiven = false;
  bool failKinds[kOpKinds] = {};
  bool failShort = false, shortWriteDone = false;
  std::string countPath;
  std::string tracePath;
  std::vector<unsigned char> trace;  // the kinds in order, while a trace is asked for
};
extern FaultSeamState gFaultSeam;

// Counts the operation and decides its fate; raises the stop signal before it
// when asked to.
Verdict BeforeOp(OpKind kind);
// Raises the stop signal after the operation when asked to.
void AfterOp();
// The host error of an operation the seam failed.
int InjectedError();

#else

// The product: no counting, no faults.
inline Verdict BeforeOp(OpKind) {
  return Verdict::kGo;
}
inline void AfterOp() {}
inline int InjectedError() {
  return EIO;
}

#endif  // KORVACFG_TEST_SEAMS

}  // namespace dos_host
