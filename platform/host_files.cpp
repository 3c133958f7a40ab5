#include "platform/host_files.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/dos_paths.h"

HostFilesState gHostFiles;

// ---- Host errors as DOS codes ---------------------------------------------

std::string ParentOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

namespace {

bool ParentDirMissing(const std::string& hostPath) {
  struct stat info;
  int error;
  return dos_host::PathStatus(ParentOf(hostPath), &info, &error) != 0 || !S_ISDIR(info.st_mode);
}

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
      return named && ParentDirMissing(hostPath) ? kDosPathNotFound : kDosFileNotFound;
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
// presence); folders on the way may be links.

int OpenRegular(const std::string& hostPath, int flags, LastLink link, int& fd, int& error) {
  bool reading = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
  bool follow = link == LastLink::kFollowForReading && reading;
  fd = dos_host::Open(hostPath, flags | (follow ? 0 : O_NOFOLLOW), &error);
  if (fd < 0) {
    struct stat info;
    int statError;
    const char* refusal = nullptr;
    if ((error == ELOOP || error == EEXIST) && !follow &&
        dos_host::LinkStatus(hostPath, &info, &statError) == 0 && S_ISLNK(info.st_mode)) {
      refusal = KindOf(info.st_mode);
    } else if (error == ENXIO) {
      refusal = "it is a device or FIFO, not a regular file";
    } else if (error == EISDIR) {
      refusal = KindOf(S_IFDIR);
    }
    if (refusal != nullptr) {
      error = 0;
      return Refuse(hostPath, refusal);
    }
    return error == EEXIST ? kDosAccessDenied : DosCodeOfHostError(error, hostPath);
  }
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

// A file or folder made new belongs to the owner and group of the folder it is
// in (where the program may give it away: it runs as root), and its owner and
// group may read and write it whatever the umask; others get what the umask
// allows. So the game's account can go on using what the program made.
void GiveToFolderOwner(int fd, const std::string& hostPath, bool folder) {
  int error;
  struct stat parent;
  if (dos_host::MayGiveAway() && dos_host::PathStatus(ParentOf(hostPath), &parent, &error) == 0) {
    dos_host::ChangeOwner(fd, parent.st_uid, parent.st_gid, &error);
  }
  struct stat now;
  mode_t keep = 0;
  if (folder && dos_host::FileStatus(fd, &now, &error) == 0) keep = now.st_mode & S_ISGID;
  mode_t others = (folder ? 07 : 06) & ~dos_host::CreationMask();
  dos_host::ChangeMode(fd, (folder ? 0770 : 0660) | others | keep, &error);
}
