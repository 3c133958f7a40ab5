// The one seam between the DOS layer and the host's file system calls. Every
// host file operation of the program passes through these functions, so that a
// test build can make a chosen one fail or end the process there. Each returns
// what the POSIX call returns; on failure the host error is in *error (never
// read from errno above this file).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace dos_host {

// The kinds of host operation, as the fault seam of test builds counts them
// (see platform/fault_seam.h).
enum OpKind {
  kOpOpen,
  kOpCreate,
  kOpRead,
  kOpWrite,
  kOpClose,
  kOpSeek,
  kOpTruncate,
  kOpSync,
  kOpStat,
  kOpLock,
  kOpUnlink,
  kOpRename,
  kOpMkdir,
  kOpChdir,
  kOpCwd,
  kOpList,
  kOpReadLink,
  kOpOwner,
  kOpDataSync,
  kOpWalk,
  kOpKinds
};

int Close(int fd, int* error);
long Read(int fd, void* buffer, unsigned long count, int* error);
long Write(int fd, const void* buffer, unsigned long count, int* error);
off_t Seek(int fd, off_t offset, int whence, int* error);
int Truncate(int fd, off_t length, int* error);
int Sync(int fd, int* error);
// fdatasync: the file's data and what is needed to read it back (its size),
// without the times.
int DataSync(int fd, int* error);
int FileStatus(int fd, struct stat* info, int* error);
int PathStatus(const std::string& path, struct stat* info, int* error);
// fchown; -1 leaves the owner or the group as it is.
int ChangeOwner(int fd, uid_t owner, gid_t group, int* error);
// fchmod
int ChangeMode(int fd, mode_t mode, int* error);
// The process's file creation mask, left as it is.
mode_t CreationMask();
// Whether the program may give files to other accounts (it runs as root).
bool MayGiveAway();
// fcntl with a struct flock (the open-file-description lock commands).
int Lock(int fd, int command, struct flock* lock, int* error);
// The process's current directory; false on failure.
bool CurrentDirectory(std::string& path, int* error);
// The target of a symbolic link such as /proc/self/exe.
bool ReadLink(const std::string& path, std::string& target);
// ---- Relative to a folder held open -------------------------------------
//
// Every file operation of the DOS layer is made relative to a folder it holds
// open (platform/held_folders.h), so that no name is looked up twice.

// One step of a walk: the name in `dir` opened as it is (O_PATH, a link not
// followed) and looked at. The handle, or -1.
int WalkAt(int dir, const std::string& name, struct stat* info, int* error);
// openat. Every open is made without blocking (a FIFO or a device never
// holds the program up) and never makes a terminal the controlling one; the
// caller looks at what was opened (FileStatus) before it uses it. A file made
// new gets mode 0666 before the umask.
int OpenAt(int dir, const std::string& name, int flags, int* error);
// A file held by a walk's handle opened for reading or writing
// (/proc/self/fd), with the rights of the identity now worn.
int Reopen(int fd, int flags, int* error);
// fstatat, a link not followed.
int StatusAt(int dir, const std::string& name, struct stat* info, int* error);
int UnlinkAt(int dir, const std::string& name, int* error);
// unlinkat of a folder (counted as an unlink).
int RemoveDirectoryAt(int dir, const std::string& name, int* error);
// flock, the whole-file locks of a file or folder (counted as locks).
int Flock(int fd, int operation, int* error);
int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, int* error);
int MakeDirectoryAt(int dir, const std::string& name, int* error);
// dup, for a folder's handle kept past its operation.
int Duplicate(int fd, int* error);
// fchdir
int ChangeDirectoryTo(int dir, int* error);
// The names in a held folder ("." and ".." left out); false when it cannot be read.
bool ListDirectoryAt(int dir, std::vector<std::string>& names);
// The target of the symbolic link a walk's handle holds.
bool ReadLinkAt(int link, std::string& target);

// The physical path of `path`, every link and "." or ".." resolved (realpath);
// false when a part of it is missing or cannot be looked into. It only names a
// file, so the fault seam does not count it among the file operations.
bool RealPath(const std::string& path, std::string& resolved);
// Whether the file of `fd` lies on a file system of this machine's own disks or
// memory (ext4, XFS, Btrfs, tmpfs ...), where a lock test names the process of
// a process-owned lock and -1 for an open-file-description lock; network and
// FUSE file systems do not tell them apart. It only asks, so the fault seam
// does not count it.
bool OnLocalFileSystem(int fd);

// A write past the process's file-size limit (RLIMIT_FSIZE) fails with EFBIG
// instead of ending the process with SIGXFSZ, so that the program can undo a
// part-written change and say why it stopped.
void IgnoreFileSizeSignal();

}  // namespace dos_host
