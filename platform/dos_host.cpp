/*
 * Runs the DOS layer's host calls under a fault seam. A typical wrapper first asks BeforeOp for a
 * verdict: on kFail it returns -1 with an injected error, otherwise it makes the POSIX call and
 * hands the result to Done, which records errno before AfterOp runs. Waits and opens cut short by
 * a signal are repeated inside the wrapper, so the seam counts them once. A few queries and
 * settings of the process or file system bypass the seam. The wrappers share no state of their
 * own; callers own the descriptors they get back.
 */
#include "platform/dos_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/fault_seam.h"

namespace dos_host {

namespace {

// Stores the host error of a failed call and passes its result on.
template <typename T>
T Report(T result, int* error) {
  *error = result < 0 ? errno : 0;
  // errno is read here, so no other call may come between the host call and this one.
  return result;
}

// A call cut short by a signal is made again. (Every open is made without
// blocking, so a stop signal meets the program in its waits, not here.)
bool Interrupted(long result) {
  // Only a failed call is repeated; a read or write that moved some bytes before the signal
  // returns its count.
  return result < 0 && errno == EINTR;
}

// The result of an operation the fault seam failed.
template <typename T>
T Failed(int* error) {
  *error = InjectedError();
  AfterOp();
  // Wrappers that return bool compare this -1 with 0, which gives false.
  return static_cast<T>(-1);
}

template <typename T>
T Done(T result, int* error) {
  // The host error is stored before AfterOp, whose own calls may change errno.
  Report(result, error);
  int saved = *error;
  AfterOp();
  *error = saved;
  return result;
}

}  // namespace

int Close(int fd, int* error) {
  if (BeforeOp(kOpClose) == Verdict::kFail) {
    ::close(fd);  // released all the same, as a close that reports a late error
    return Failed<int>(error);
  }
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // a new file that got the same number.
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
  // Halves the request but never to 0: 7 bytes become 3, while 1 stays 1. The smaller count comes
  // back as an ordinary short write.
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

// The handle's position does not move, so a later write from beyond the new end leaves a gap of
// zero bytes.
int Truncate(int fd, off_t length, int* error) {
  if (BeforeOp(kOpTruncate) == Verdict::kFail) return Failed<int>(error);
  return Done(::ftruncate(fd, length), error);
}

int Sync(int fd, int* error) {
  if (BeforeOp(kOpSync) == Verdict::kFail) return Failed<int>(error);
  return Done(::fsync(fd), error);
}

int DataSync(int fd, int* error) {
  if (BeforeOp(kOpDataSync) == Verdict::kFail) return Failed<int>(error);
  return Done(::fdatasync(fd), error);
}

int FileStatus(int fd, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  return Done(::fstat(fd, info), error);
}

int PathStatus(const std::string& path, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  // Follows links, unlike StatusAt, so a drive map entry that names a link to a folder is seen as
  // a folder.
  return Done(::stat(path.c_str(), info), error);
}

int ChangeOwner(int fd, uid_t owner, gid_t group, int* error) {
  if (BeforeOp(kOpOwner) == Verdict::kFail) return Failed<int>(error);
  return Done(::fchown(fd, owner, group), error);
}

int ChangeMode(int fd, mode_t mode, int* error) {
  // Counted as the same kind as ChangeOwner, so a fault set on kOpOwner can strike either call.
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

// A waiting command goes back to waiting after a signal; a refused non-waiting one returns at
// once. A query command writes its answer into *lock.
int Lock(int fd, int command, struct flock* lock, int* error) {
  if (BeforeOp(kOpLock) == Verdict::kFail) return Failed<int>(error);
  int result;
  do {
    result = ::fcntl(fd, command, lock);
  } while (Interrupted(result));
  return Done(result, error);
}

bool CurrentDirectory(std::string& path, int* error) {
  if (BeforeOp(kOpCwd) == Verdict::kFail) return Failed<int>(error) == 0;
  char buffer[PATH_MAX];
  bool found = ::getcwd(buffer, sizeof buffer) != nullptr;
  if (found) path = buffer;
  // getcwd reports by pointer, so its outcome is turned into 0 or -1 for Done to pick up errno. On
  // failure `path` keeps its old value.
  Done(found ? 0 : -1, error);
  return found;
}

bool ReadLink(const std::string& path, std::string& target) {
  int error;
  if (BeforeOp(kOpReadLink) == Verdict::kFail) return Failed<int>(&error) == 0;
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  // readlink adds no terminator and cuts a long target silently. A length that fills the buffer
  // may be a cut one and counts as failure: with 4096 bytes, 4095 is accepted and 4096 is not.
  bool read = length >= 0 && static_cast<size_t>(length) < sizeof buffer;
  if (read) target.assign(buffer, static_cast<size_t>(length));
  Done(read ? 0 : -1, &error);
  return read;
}

int WalkAt(int dir, const std::string& name, struct stat* info, int* error) {
  if (BeforeOp(kOpWalk) == Verdict::kFail) return Failed<int>(error);
  int fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && ::fstat(fd, info) != 0) {
    // close may overwrite errno, and Done must report why fstat failed.
    int saved = errno;
    ::close(fd);
    errno = saved;
    fd = -1;
  }
  return Done(fd, error);
}

int OpenAt(int dir, const std::string& name, int flags, int* error) {
  if (BeforeOp((flags & O_CREAT) ? kOpCreate : kOpOpen) == Verdict::kFail) {
    return Failed<int>(error);
  }
  int fd;
  do {
    // O_NOFOLLOW and O_EXCL are not added here; a caller that needs them passes them in `flags`.
    // The mode matters only when a file is made.
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (Interrupted(fd));
  return Done(fd, error);
}

int Reopen(int fd, int flags, int* error) {
  if (BeforeOp(kOpOpen) == Verdict::kFail) return Failed<int>(error);
  // This entry leads to the very file the handle holds, even if its name has since been moved or
  // replaced. The entry is itself a link, so O_NOFOLLOW in `flags` would make the open fail.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int opened;
  do {
    opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (Interrupted(opened));
  return Done(opened, error);
}

int StatusAt(int dir, const std::string& name, struct stat* info, int* error) {
  if (BeforeOp(kOpStat) == Verdict::kFail) return Failed<int>(error);
  return Done(::fstatat(dir, name.c_str(), info, AT_SYMLINK_NOFOLLOW), error);
}

int UnlinkAt(int dir, const std::string& name, int* error) {
  if (BeforeOp(kOpUnlink) == Verdict::kFail) return Failed<int>(error);
  return Done(::unlinkat(dir, name.c_str(), 0), error);
}

int RemoveDirectoryAt(int dir, const std::string& name, int* error) {
  if (BeforeOp(kOpUnlink) == Verdict::kFail) return Failed<int>(error);
  return Done(::unlinkat(dir, name.c_str(), AT_REMOVEDIR), error);
}

int Flock(int fd, int operation, int* error) {
  if (BeforeOp(kOpLock) == Verdict::kFail) return Failed<int>(error);
  int result;
  do {
    result = ::flock(fd, operation);
  } while (Interrupted(result));
  return Done(result, error);
}

int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, int* error) {
  if (BeforeOp(kOpRename) == Verdict::kFail) return Failed<int>(error);
  // An existing target file is replaced in one step, so a caller that must refuse one has to look
  // first. Both folders must lie on the same file system.
  return Done(::renameat(fromDir, from.c_str(), toDir, to.c_str()), error);
}

int MakeDirectoryAt(int dir, const std::string& name, int* error) {
  if (BeforeOp(kOpMkdir) == Verdict::kFail) return Failed<int>(error);
  return Done(::mkdirat(dir, name.c_str(), 0777), error);
}

int Duplicate(int fd, int* error) {
  if (BeforeOp(kOpOpen) == Verdict::kFail) return Failed<int>(error);
  // Unlike plain dup, this sets close-on-exec on the copy. The copy shares the original's open
  // file description, flock locks included, but is closed separately.
  return Done(::fcntl(fd, F_DUPFD_CLOEXEC, 0), error);
}

int ChangeDirectoryTo(int dir, int* error) {
  if (BeforeOp(kOpChdir) == Verdict::kFail) return Failed<int>(error);
  // Moves the whole process, which is how SelectDrive makes a drive's folder the current
  // directory.
  return Done(::fchdir(dir), error);
}

bool ListDirectoryAt(int dir, std::vector<std::string>& names) {
  names.clear();
  int error;
  if (BeforeOp(kOpList) == Verdict::kFail) return Failed<int>(&error) == 0;
  // Opened afresh because a handle from WalkAt is O_PATH and cannot be listed, and because
  // closedir closes the descriptor it was given, which must not be the caller's.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
  // fdopendir takes over the descriptor only when it succeeds.
  if (listing == nullptr && fd >= 0) ::close(fd);
  if (listing != nullptr) {
    while (const dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  Done(listing != nullptr ? 0 : -1, &error);
  return listing != nullptr;
}

bool ReadLinkAt(int link, std::string& target) {
  int error;
  if (BeforeOp(kOpReadLink) == Verdict::kFail) return Failed<int>(&error) == 0;
  char buffer[PATH_MAX];
  // The empty name makes the call read the link that the handle itself holds, so `link` must come
  // from an open with O_PATH and O_NOFOLLOW, as WalkAt does.
  ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
  bool read = length >= 0 && static_cast<size_t>(length) < sizeof buffer;
  if (read) target.assign(buffer, static_cast<size_t>(length));
  Done(read ? 0 : -1, &error);
  return read;
}

bool RealPath(const std::string& path, std::string& resolved) {
  // With a null buffer realpath allocates the result, which is freed below. On failure `resolved`
  // is untouched, and NormalHostDir falls back to tidying the text of the path.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  std::free(real);
  return true;
}

void IgnoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

bool OnLocalFileSystem(int fd) {
  // The magic numbers of statfs(2) for the local file systems.
  constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // F2FS
      0x2FC12FC1,  // ZFS
      0x794C7630,  // overlayfs (its locks are those of the layer below)
      0x3153464A,  // JFS
      0x52654973,  // ReiserFS
      0xCA451A4E,  // bcachefs
  };
  struct statfs info;
  // A failed query gives the same answer as a type not in the list: not known to be local.
  if (::fstatfs(fd, &info) != 0) return false;
  for (unsigned long type : kLocal) {
    // The cast keeps values with the top bit set, such as 0x9123683E, comparable where f_type is a
    // signed 32-bit field.
    if (static_cast<unsigned long>(info.f_type) == type) return true;
  }
  return false;
}

}  // namespace dos_host
