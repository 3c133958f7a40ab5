#include "platform/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/dos_paths.h"
#include "platform/fs_identity.h"
#include "platform/held_folders.h"

HostFilesState gHostFiles;

// ---- Host errors as DOS codes ---------------------------------------------

std::string ParentOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == 0 || slash == std::string::npos) return std::string(1, '/');
  return hostPath.substr(0, slash);
}

namespace {

// What the sysop is told, besides the code, about a path the host refused.
const char* ReasonOf(int error) {
  switch (error) {
    case EROFS:
      return "the file system is read-only";
    case ELOOP:
      return "too many symbolic links on the way";
    case ENAMETOOLONG:
      return "the name is too long for the host";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file has reached the host's file-size limit";
    default:
      return nullptr;
  }
}

// Why a file was refused, for the line that goes with the stop or message.
void NoteRefusal(const std::string& hostPath, const char* reason) {
  gHostFiles.refusal =
      "File " + std::string(HostToDosPath(hostPath).view()) + " refused: " + reason + ".";
}

}  // namespace

const char* WriteFailureReason(int error) {
  if (const char* reason = ReasonOf(error)) return reason;
  return error == EIO ? "the disk reported an input/output error" : "the host refused the write";
}

void NoteWriteFailure(int error) {
  gHostFiles.writeFailure = WriteFailureReason(error);
}

void NoteNotOnDisk(const std::string& hostPath, int error) {
  gHostFiles.refusal = "File " + std::string(HostToDosPath(hostPath).view()) +
                       " may not be on disk: its folder could not be synced (" +
                       WriteFailureReason(error) + ").";
}

// 5, with the reason noted: the program does not touch this file.
int Refuse(const std::string& hostPath, const char* reason) {
  NoteRefusal(hostPath, reason);
  return kDosAccessDenied;
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "it is a symbolic link, which is not followed";
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  return "it is not a regular file";
}

int DosCodeOfHostError(int error, const std::string& hostPath) {
  const bool named = !hostPath.empty();
  if (named) {
    if (const char* reason = ReasonOf(error)) NoteRefusal(hostPath, reason);
  }
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;  // a missing folder is found missing by the walk to it
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case EXDEV:
      return kDosNotSameDevice;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskWriteError;
    default:  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ENOTEMPTY, EBUSY, ETXTBSY, ENXIO ...
      return kDosAccessDenied;
  }
}

// ---- Opening host files ---------------------------------------------------
//
// A file is only ever a regular file: every open is made without blocking and
// what was opened is looked at before anything else happens to it. The last
// part of a path is never followed as a symbolic link, unless the open only
// reads and the caller allows it (the game's planet file, a test for a file's
// presence), and then only by the link rules of platform/held_folders.h.

int LocateFile(const std::string& hostPath, FileInFolder& file) {
  std::size_t slash = hostPath.find_last_of('/');
  file.hostPath = hostPath;
  file.name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  // One character assigned, not a one-character literal: GCC 12 at -O3
  // warns falsely of overlapping copies (-Wrestrict) on the literal.
  if (file.name.empty()) file.name.assign(1, '.');
  if (int code = HoldFolder(ParentOf(hostPath), file.folder)) return code;
  return EnterFolder(*file.folder);
}

int RefuseForIdentity(const FileInFolder& file, const char* doing) {
  uid_t account = gFsIdentity.worn ? gFsIdentity.uid : ::geteuid();
  std::string reason = AccountOf(account) + ", which " +
                       (gFsIdentity.worn ? "owns its folder and " : "") + "the program works as, " +
                       "may not " + doing + " it";
  struct stat info;
  int error;
  if (dos_host::StatusAt(file.folder->fd, file.name, &info, &error) == 0 &&
      info.st_uid != account) {
    reason += " (it belongs to " + AccountOf(info.st_uid) + ")";
  }
  return Refuse(file.hostPath, reason.c_str());
}

namespace {

// A link in the last part, followed for reading by the link rules.
int OpenThroughLink(const FileInFolder& file, int flags, int& fd, int& error) {
  struct stat info;
  int code;
  int held = FollowLink(*file.folder, file.name, info, code);
  if (held < 0) return code;
  int closeError;
  if (!S_ISREG(info.st_mode)) {
    dos_host::Close(held, &closeError);
    return Refuse(file.hostPath, KindOf(info.st_mode));
  }
  fd = dos_host::Reopen(held, flags, &error);
  dos_host::Close(held, &closeError);
  if (fd < 0) {
    return error == EACCES || error == EPERM ? RefuseForIdentity(file, "read")
                                             : DosCodeOfHostError(error, file.hostPath);
  }
  error = 0;
  return 0;
}

}  // namespace

namespace {

// What was opened must be a regular file.
int CheckRegular(const std::string& hostPath, int& fd, int& error) {
  struct stat info;
  int closeError;
  if (dos_host::FileStatus(fd, &info, &error) != 0) {
    dos_host::Close(fd, &closeError);
    return DosCodeOfHostError(error, "");
  }
  if (!S_ISREG(info.st_mode)) {
    dos_host::Close(fd, &closeError);
    error = 0;
    return Refuse(hostPath, KindOf(info.st_mode));
  }
  return 0;
}

}  // namespace

int OpenRegular(const FileInFolder& file, int flags, LastLink link, int& fd, int& error) {
  bool reading = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
  bool follow = link == LastLink::kFollowForReading && reading;
  const int dir = file.folder->fd;
  const std::string& hostPath = file.hostPath;
  fd = dos_host::OpenAt(dir, file.name, flags | O_NOFOLLOW, &error);
  if (fd >= 0) return CheckRegular(hostPath, fd, error);
  struct stat info;
  int statError;
  const char* refusal = nullptr;
  if ((error == ELOOP || error == EEXIST) &&
      dos_host::StatusAt(dir, file.name, &info, &statError) == 0 && S_ISLNK(info.st_mode)) {
    if (follow) {
      int code = OpenThroughLink(file, flags, fd, error);
      return code != 0 ? code : CheckRegular(hostPath, fd, error);
    }
    refusal = KindOf(info.st_mode);
  } else if (error == ENXIO) {
    refusal = "it is a device or FIFO, not a regular file";
  } else if (error == EISDIR) {
    refusal = KindOf(S_IFDIR);
  } else if ((error == EACCES || error == EPERM) && MayChangeIdentity()) {
    return RefuseForIdentity(file, reading ? "read" : "write");
  }
  if (refusal != nullptr) {
    error = 0;
    return Refuse(hostPath, refusal);
  }
  return error == EEXIST ? kDosAccessDenied : DosCodeOfHostError(error, hostPath);
}

// A file or folder made new belongs to the owner and group of the folder it is
// in, and its owner and group may read and write it whatever the umask; others
// get what the umask allows. So the game's account can go on using what the
// program made. Made in the identity of the folder's owner, it is theirs
// already; root gives what it makes in its own folders to their group.
void GiveToFolderOwner(int fd, const FileInFolder& file, bool folder) {
  int error;
  const struct stat& parent = file.folder->info;
  if (!gFsIdentity.worn && dos_host::MayGiveAway()) {
    dos_host::ChangeOwner(fd, parent.st_uid, parent.st_gid, &error);
  }
  struct stat now;
  mode_t keep = 0;
  if (folder && dos_host::FileStatus(fd, &now, &error) == 0) keep = now.st_mode & S_ISGID;
  mode_t others = (folder ? 07 : 06) & ~dos_host::CreationMask();
  dos_host::ChangeMode(fd, (folder ? 0770 : 0660) | others | keep, &error);
}
