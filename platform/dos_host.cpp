#include "platform/dos_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifdef KORVACFG_TEST_SEAMS
#include <signal.h>

#include <cstring>
#endif

namespace dos_host {

namespace {

// Stores the host error of a failed call and passes its result on.
template <typename T>
T Report(T result, int* error) {
  *error = result < 0 ? errno : 0;
  return result;
}

// A call cut short by a signal is made again. (Every open is made without
// blocking, so a stop signal meets the program in its waits, not here.)
bool Interrupted(long result) {
  return result < 0 && errno == EINTR;
}

}  // namespace

// ---- Fault seam (test builds only) -------------------------------------------
//
// Builds with KORVACFG_TEST_SEAMS (the test builds; never the product) count
// every host file operation that passes through here and can stop or fail the
// program at a chosen one. The environment is read once, at the first host call:
//
//   KORVACFG_TEST_COUNT_OPS=path   at exit, writes "all N" and one "kind N" line
//                                  per kind seen to path: how many points there
//                                  are to try.
//   KORVACFG_TEST_KILL_AT=N        raises the stop signal right before the Nth
//                                  operation (counting from 1, all kinds).
//   KORVACFG_TEST_KILL_AFTER=N     raises it right after the Nth operation.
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
//                                  owner (a change of owner, group or mode).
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

#ifdef KORVACFG_TEST_SEAMS

FaultSeamState gFaultSeam;

namespace {

const char* const kKindNames[kOpKinds] = {
    "open", "create", "read",   "write", "close", "seek", "truncate", "sync",     "stat",
    "lock", "unlink", "rename", "mkdir", "chdir", "cwd",  "list",     "readlink", "owner"};

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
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

void ReadSeamSettings() {
  gFaultSeam.ready = true;
  gFaultSeam.killAt = EnvNumber("KORVACFG_TEST_KILL_AT", 0);
  gFaultSeam.killAfter = EnvNumber("KORVACFG_TEST_KILL_AFTER", 0);
  gFaultSeam.killSignal = SignalNamed(std::getenv("KORVACFG_TEST_KILL_SIGNAL"));
  gFaultSeam.failAt = EnvNumber("KORVACFG_TEST_FAIL_AT", 0);
  gFaultSeam.failErrno = ErrnoNamed(std::getenv("KORVACFG_TEST_FAIL_ERRNO"));
  gFaultSeam.failTimes = EnvNumber("KORVACFG_TEST_FAIL_TIMES", 1);
  gFaultSeam.failShort = EnvNumber("KORVACFG_TEST_FAIL_SHORT", 0) != 0;
  ReadFailKinds(std::getenv("KORVACFG_TEST_FAIL_KIND"));
  if (const char* path = std::getenv("KORVACFG_TEST_COUNT_OPS"); path != nullptr && *path) {
    gFaultSeam.countPath = path;
    std::atexit(WriteOpCounts);
  }
}

enum class Verdict { kGo, kFail, kShortWrite };

// Counts the operation and decides its fate; raises the stop signal before it
// when asked to.
Verdict BeforeOp(OpKind kind) {
  if (!gFaultSeam.ready) ReadSeamSettings();
  long number = ++gFaultSeam.total;
  ++gFaultSeam.counts[kind];
  if (gFaultSeam.killAt == number) ::raise(gFaultSeam.killSignal);
  if (gFaultSeam.failAt <= 0) return Verdict::kGo;
  if (gFaultSeam.failKindsGiven && !gFaultSeam.failKinds[kind]) return Verdict::kGo;
  long candidate = ++gFaultSeam.failCandidates;
  if (candidate < gFaultSeam.failAt) return Verdict::kGo;
  if (gFaultSeam.failTimes > 0 && gFaultSeam.failed >= gFaultSeam.failTimes) return Verdict::kGo;
  ++gFaultSeam.failed;
  if (kind == kOpWrite && gFaultSeam.failShort && !gFaultSeam.shortWriteDone) {
    gFaultSeam.shortWriteDone = true;
    if (gFaultSeam.failTimes > 0) ++gFaultSeam.failTimes;  // the error itself is still to come
    return Verdict::kShortWrite;
  }
  return Verdict::kFail;
}

void AfterOp() {
  if (gFaultSeam.killAfter == gFaultSeam.total) ::raise(gFaultSeam.killSignal);
}

// The result of an operation the seam failed.
template <typename T>
T Failed(int* error) {
  *error = gFaultSeam.failErrno;
  AfterOp();
  return static_cast<T>(-1);
}

template <typename T>
T Done(T result, int* error) {
  Report(result, error);
  int saved = *error;
  AfterOp();
  *error = saved;
  return result;
}

}  // namespace

#else

namespace {

// The product: no counting, no faults; the calls below reduce to the host's.
enum class Verdict { kGo, kFail, kShortWrite };
inline Verdict BeforeOp(OpKind) {
  return Verdict::kGo;
}
template <typename T>
T Failed(int* error) {
  *error = EIO;
  return static_cast<T>(-1);
}
template <typename T>
T Done(T result, int* error) {
  return Report(result, error);
}

}  // namespace

#endif  // KORVACFG_TEST_SEAMS

int Open(const std::string& path, int flags, int* error) {
  if (BeforeOp((flags & O_CREAT) ? kOpCreate : kOpOpen) == Verdict::kFail) {
    return Failed<int>(error);
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (Interrupted(fd));
  return Done(fd, error);
}

int Close(int fd, int* error) {
  if (BeforeOp(kOpClose) == Verdict::kFail) {
    ::close(fd);  // released all the same, as a close that reports a late error
    return Failed<int>(error);
  }
  return Done(::close(fd), error);
}

long Read(int fd, void* buffer, unsigned long count, int* error) {
  if (BeforeOp(kOpRead) == Verdict::kFail) return Failed<long>(error);
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (Interrupted(got));
  return Done(static_cast<long>(got), error);
}

long Write(int fd, const void* buffer, unsigned long count, int* error) {
  Verdict verdict = BeforeOp(kOpWrite);
  if (verdict == Verdict::kFail) return Failed<long>(error);
  if (verdict == Verdict::kShortWrite && count > 1) count /= 2;
  ssize_t put;
  do {
    put = ::write(fd, buffer, count);
  } while (Interrupted(put));
  return Done(static_cast<long>(put), error);
}

off_t Seek(int fd, off_t offset, int whence, int* error) {
  if (BeforeOp(kOpSeek) == Verdict::kFail) return Failed<off_t>(error);
  return Done(::lseek(fd, offset, whence), error);
}

int Truncate(int fd, off_t length, int* error) {
  if (BeforeOp(kOpTruncate) == Verdict::kFail) return Failed<int>(error);
  return Done(::ftruncate(fd, length), error);
}

int Sync(int fd, int* error) {
  if (BeforeOp(kOpSync) == Verdict::kFail) return Failed<int>(error);
  return Done(::fsync(fd), error);
}

int FileStatus(int fd, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  return Done(::fstat(fd, info), error);
}

int PathStatus(const std::string& path, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  return Done(::stat(path.c_str(), info), error);
}

int LinkStatus(const std::string& path, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  return Done(::lstat(path.c_str(), info), error);
}

int ChangeOwner(int fd, uid_t owner, gid_t group, int* error) {
  if (BeforeOp(kOpOwner) == Verdict::kFail) return Failed<int>(error);
  return Done(::fchown(fd, owner, group), error);
}

int ChangeMode(int fd, mode_t mode, int* error) {
  if (BeforeOp(kOpOwner) == Verdict::kFail) return Failed<int>(error);
  return Done(::fchmod(fd, mode), error);
}

mode_t CreationMask() {
  mode_t current = ::umask(0);  // the only way to read it; put back at once
  ::umask(current);
  return current;
}

bool MayGiveAway() {
  return ::geteuid() == 0;
}

int Lock(int fd, int command, struct flock* lock, int* error) {
  if (BeforeOp(kOpLock) == Verdict::kFail) return Failed<int>(error);
  int result;
  do {
    result = ::fcntl(fd, command, lock);
  } while (Interrupted(result));
  return Done(result, error);
}

int Unlink(const std::string& path, int* error) {
  if (BeforeOp(kOpUnlink) == Verdict::kFail) return Failed<int>(error);
  return Done(::unlink(path.c_str()), error);
}

int Rename(const std::string& from, const std::string& to, int* error) {
  if (BeforeOp(kOpRename) == Verdict::kFail) return Failed<int>(error);
  return Done(::rename(from.c_str(), to.c_str()), error);
}

int MakeDirectory(const std::string& path, int* error) {
  if (BeforeOp(kOpMkdir) == Verdict::kFail) return Failed<int>(error);
  return Done(::mkdir(path.c_str(), 0777), error);
}

int ChangeDirectory(const std::string& path, int* error) {
  if (BeforeOp(kOpChdir) == Verdict::kFail) return Failed<int>(error);
  return Done(::chdir(path.c_str()), error);
}

bool CurrentDirectory(std::string& path, int* error) {
  if (BeforeOp(kOpCwd) == Verdict::kFail) return Failed<int>(error) == 0;
  char buffer[PATH_MAX];
  bool found = ::getcwd(buffer, sizeof buffer) != nullptr;
  if (found) path = buffer;
  Done(found ? 0 : -1, error);
  return found;
}

bool ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  int error;
  if (BeforeOp(kOpList) == Verdict::kFail) return Failed<int>(&error) == 0;
  DIR* dir = ::opendir(path.c_str());
  if (dir != nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  Done(dir != nullptr ? 0 : -1, &error);
  return dir != nullptr;
}

bool ReadLink(const std::string& path, std::string& target) {
  int error;
  if (BeforeOp(kOpReadLink) == Verdict::kFail) return Failed<int>(&error) == 0;
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  bool read = length >= 0 && static_cast<size_t>(length) < sizeof buffer;
  if (read) target.assign(buffer, static_cast<size_t>(length));
  Done(read ? 0 : -1, &error);
  return read;
}

bool RealPath(const std::string& path, std::string& resolved) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  std::free(real);
  return true;
}

}  // namespace dos_host
