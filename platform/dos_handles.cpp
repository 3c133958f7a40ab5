#include "platform/dos_handles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "platform/share_locks.h"

DosHandleState gDosHandles;

namespace {

// One DOS handle: the host file behind it and what it may do.
struct HandleSlot {
  int fd = -1;  // -1: the handle is free
  bool mayRead = false;
  bool mayWrite = false;
};

struct HandleTable {
  std::vector<HandleSlot> slots;  // handle number - kFirstDosHandle
};

HandleTable gHandleTable;

}  // namespace

std::string TakeFileRefusal() {
  std::string refusal;
  refusal.swap(gHostFiles.refusal);
  return refusal;
}

void ForgetFileRefusal() {
  gHostFiles.refusal.clear();
}

void PutBackFileRefusal(const std::string& line) {
  gHostFiles.refusal = line;
}

namespace {

int DosCodeOf(int error, const std::string& hostPath = "") {
  return DosCodeOfHostError(error, hostPath);
}

// The host path of a file's DOS path. A bad drive in a file's path is a path
// not found, as DOS answers it.
int ResolveFilePath(const Str& path, std::string& hostPath) {
  int code = ResolveDosPath(path, hostPath);
  return code == kDosInvalidDrive ? kDosPathNotFound : code;
}

// Whether another handle holds the file open; true also when it cannot tell
// for a reason other than the file system's lack of locks.
bool HeldOpen(const std::string& hostPath) {
  int error;
  int fd = dos_host::Open(hostPath, O_RDONLY | O_NOFOLLOW, &error);
  if (fd < 0) return false;
  bool held = HeldOpenByOther(fd);
  dos_host::Close(fd, &error);
  if (held) gDosHandles.lastRefusalShared = true;
  return held;
}

// DOS refuses a read or write whole when another handle has locked any byte
// of it (the test is not atomic with the transfer: a lock taken in between is
// not seen).
int RecordLockRefusal(int fd, std::uint32_t count) {
  if (!RecordLockedByOther(fd, count)) return 0;
  gDosHandles.lastRefusalShared = true;
  return kDosAccessDenied;
}

// ---- Handle table ---------------------------------------------------------

HandleSlot* Entry(int handle) {
  int index = handle - kFirstDosHandle;
  if (index < 0 || index >= static_cast<int>(gHandleTable.slots.size())) return nullptr;
  HandleSlot& entry = gHandleTable.slots[static_cast<std::size_t>(index)];
  return entry.fd < 0 ? nullptr : &entry;
}

int NewHandle(const HandleSlot& entry) {
  for (std::size_t i = 0; i < gHandleTable.slots.size(); ++i) {
    if (gHandleTable.slots[i].fd < 0) {
      gHandleTable.slots[i] = entry;
      return static_cast<int>(i) + kFirstDosHandle;
    }
  }
  gHandleTable.slots.push_back(entry);
  return static_cast<int>(gHandleTable.slots.size()) - 1 + kFirstDosHandle;
}

// Opens the host file, takes its share locks and enters it in the table.
int OpenHostFile(const std::string& hostPath, int flags, LastLink link, const ShareRequest& request,
                 int& handle, int* hostError = nullptr) {
  int fd, error;
  int code = OpenRegular(hostPath, flags, link, fd, error);
  if (hostError != nullptr) *hostError = code == 0 ? 0 : error;
  if (code != 0 && error == EACCES && request.writes && !request.reads) {
    // A file that may be written but not read: no locks can be held on it,
    // so it is written without sharing.
    code = OpenRegular(hostPath, O_WRONLY, LastLink::kRefuse, fd, error);
    if (code != 0) return code;
    handle = NewHandle({fd, false, true});
    return 0;
  }
  if (code != 0) return code;
  if (int refused = ClaimShare(fd, request)) {
    dos_host::Close(fd, &error);
    gDosHandles.lastRefusalShared = true;
    return refused;
  }
  handle = NewHandle({fd, request.reads, request.writes});
  return 0;
}

}  // namespace

int DosOpen(const Str& path, std::uint8_t openMode, int& handle, LastLink link) {
  gDosHandles.lastRefusalShared = false;
  handle = -1;
  int access = openMode & 0x07;
  int share = (openMode >> 4) & 0x07;
  if (access > 2 || share > 4) return kDosInvalidAccessCode;
  std::string hostPath;
  if (int code = ResolveFilePath(path, hostPath)) return code;
  ShareRequest request;
  request.reads = access != kAccessWrite;
  request.writes = access != kAccessRead;
  request.compatibility = share == 0;
  request.deniesReading = share == 1 || share == 3;
  request.deniesWriting = share == 1 || share == 2;
  // Read access too for a write-only handle, so that it can hold read locks.
  return OpenHostFile(hostPath, request.writes ? O_RDWR : O_RDONLY, link, request, handle);
}

namespace {

// An existing file that is to be emptied: a file with other names (hard links)
// would be emptied under those names too, so it is left alone.
int EmptyExisting(int handle, const std::string& hostPath) {
  int fd = gHandleTable.slots[handle - kFirstDosHandle].fd;
  struct stat info;
  int error;
  if (dos_host::FileStatus(fd, &info, &error) == 0 && info.st_nlink > 1) {
    DosClose(handle);
    return Refuse(hostPath, "it has other names (hard links)");
  }
  if (dos_host::Truncate(fd, 0, &error) != 0) {
    DosClose(handle);
    return DosCodeOf(error);
  }
  return 0;
}

}  // namespace

int DosCreate(const Str& path, int& handle) {
  gDosHandles.lastRefusalShared = false;
  handle = -1;
  std::string hostPath;
  if (int code = ResolveFilePath(path, hostPath)) return code;
  ShareRequest request;
  request.reads = request.writes = true;
  // An existing file is emptied only once admitted, so that a refused create
  // leaves others' data alone; a new one is made exclusively, so that nothing
  // planted between the look and the create is written through.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int code = OpenHostFile(hostPath, O_RDWR, LastLink::kRefuse, request, handle);
    if (code == 0) {
      if ((code = EmptyExisting(handle, hostPath)) != 0) handle = -1;
      return code;
    }
    if (code != kDosFileNotFound) return code;
    int error;
    code = OpenHostFile(hostPath, O_RDWR | O_CREAT | O_EXCL, LastLink::kRefuse, request, handle,
                        &error);
    if (code == 0) {
      GiveToFolderOwner(gHandleTable.slots[handle - kFirstDosHandle].fd, hostPath, false);
      return 0;
    }
    // Another program made the file in between: look at it again.
    if (error != EEXIST) return code;
  }
  return kDosAccessDenied;
}

int DosSeek(int handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  int error;
  off_t base = 0;
  if (origin == kSeekFromCurrent) base = dos_host::Seek(entry->fd, 0, SEEK_CUR, &error);
  if (origin == kSeekFromEnd) base = dos_host::Seek(entry->fd, 0, SEEK_END, &error);
  if (base < 0) return DosCodeOf(error);
  std::uint32_t target = origin == kSeekFromStart ? static_cast<std::uint32_t>(offset)
                                                  : static_cast<std::uint32_t>(base + offset);
  if (dos_host::Seek(entry->fd, static_cast<off_t>(target), SEEK_SET, &error) < 0) {
    return DosCodeOf(error);
  }
  position = target;
  return 0;
}

int DosRead(int handle, void* buffer, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  if (!entry->mayRead) return kDosAccessDenied;
  if (int refused = RecordLockRefusal(entry->fd, count)) return refused;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < count) {
    int error;
    long n = dos_host::Read(entry->fd, bytes + got, count - got, &error);
    if (n < 0) return DosCodeOf(error);
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int DosWrite(int handle, const void* buffer, std::uint32_t count) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  if (!entry->mayWrite) return kDosAccessDenied;
  if (int refused = RecordLockRefusal(entry->fd, count)) return refused;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t put = 0;
  while (put < count) {
    int error;
    long n = dos_host::Write(entry->fd, bytes + put, count - put, &error);
    if (n <= 0) {
      NoteWriteFailure(n == 0 ? ENOSPC : error);  // no byte taken: no room for it
      return kDiskWriteError;
    }
    put += static_cast<std::uint32_t>(n);
  }
  return 0;
}

namespace {

// 0, or 101 with the host's reason noted.
int WriteResult(int result, int error) {
  if (result == 0) return 0;
  NoteWriteFailure(error);
  return kDiskWriteError;
}

}  // namespace

int DosSync(int handle) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  int error = 0;
  int result = dos_host::Sync(entry->fd, &error);
  return WriteResult(result, error);
}

int DosDataSync(int handle) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  int error = 0;
  int result = dos_host::DataSync(entry->fd, &error);
  return WriteResult(result, error);
}

int DosTruncate(int handle, std::uint32_t length) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  if (!entry->mayWrite) return kDosAccessDenied;
  int error = 0;
  int result = dos_host::Truncate(entry->fd, static_cast<off_t>(length), &error);
  return WriteResult(result, error);
}

std::string TakeWriteFailure() {
  std::string reason;
  reason.swap(gHostFiles.writeFailure);
  return reason;
}

int DosClose(int handle) {
  HandleSlot* entry = Entry(handle);
  if (entry == nullptr) return kDosInvalidHandle;
  int fd = entry->fd;
  entry->fd = -1;
  int error;
  if (dos_host::Close(fd, &error) != 0) {
    // The host reports late write failures (network file systems) at close.
    return error == EIO || DosCodeOf(error) == kDiskWriteError ? kDiskWriteError : DosCodeOf(error);
  }
  return 0;
}

namespace {

// What a delete or rename may act on: a regular file, never followed if it is
// a link. 0, 2 or 3 when there is nothing, 5 (with the reason) otherwise.
int StatusForChange(const std::string& hostPath, struct stat& info) {
  int error;
  if (dos_host::LinkStatus(hostPath, &info, &error) != 0) return DosCodeOf(error, hostPath);
  if (!S_ISREG(info.st_mode)) return Refuse(hostPath, KindOf(info.st_mode));
  return 0;
}

}  // namespace

namespace {

// A name made, renamed or deleted in a folder survives a power cut once the
// folder is synced: 0, or 101 with a line that says the change may be lost.
int SyncParentDir(const std::string& hostPath) {
  int error;
  std::string folder = ParentOf(hostPath);
  int fd = dos_host::Open(folder, O_RDONLY | O_DIRECTORY, &error);
  if (fd >= 0) {
    int syncError = 0;
    if (dos_host::Sync(fd, &syncError) != 0) error = syncError;
    int closeError;
    dos_host::Close(fd, &closeError);
    if (syncError == 0) return 0;
  }
  NoteNotOnDisk(hostPath, error);
  return kDiskWriteError;
}

}  // namespace

int DosDelete(const Str& path, FolderSync sync) {
  gDosHandles.lastRefusalShared = false;
  std::string hostPath;
  if (int code = ResolveFilePath(path, hostPath)) return code;
  struct stat info;
  if (int code = StatusForChange(hostPath, info)) return code;
  if (HeldOpen(hostPath)) return kDosAccessDenied;
  int error;
  if (dos_host::Unlink(hostPath, &error) != 0) return DosCodeOf(error, hostPath);
  return sync == FolderSync::kSync ? SyncParentDir(hostPath) : 0;
}

namespace {

// Resolves both names of a rename and checks what DOS checks before it.
int PrepareRename(const Str& from, const Str& to, std::string& hostFrom, std::string& hostTo) {
  int fromDrive = DriveOfDosPath(from), toDrive = DriveOfDosPath(to);
  if (fromDrive < 0 || toDrive < 0) return kDosPathNotFound;
  if (fromDrive != toDrive) return kDosNotSameDevice;
  ResolveDosPath(from, hostFrom);
  ResolveDosPath(to, hostTo);
  struct stat info;
  if (int code = StatusForChange(hostFrom, info)) return code;
  if (HeldOpen(hostFrom)) return kDosAccessDenied;
  return 0;
}

// The file that takes the place of another gets its owner, group and mode, so
// that whoever could use the old one can use the new one; they are synced
// before the rename, so that a power cut never leaves the new file in place
// with the scratch file's owner and mode. 0, or 101 when that sync failed.
int TakeOverOwnership(const std::string& hostFrom, const struct stat& old) {
  int fd, error;
  if (OpenRegular(hostFrom, O_RDONLY, LastLink::kRefuse, fd, error) != 0) return 0;
  if (dos_host::MayGiveAway()) dos_host::ChangeOwner(fd, old.st_uid, old.st_gid, &error);
  dos_host::ChangeMode(fd, old.st_mode & 07777, &error);
  int result = dos_host::Sync(fd, &error);
  int synced = WriteResult(result, error);
  dos_host::Close(fd, &error);
  return synced;
}

}  // namespace

int DosRename(const Str& from, const Str& to) {
  gDosHandles.lastRefusalShared = false;
  std::string hostFrom, hostTo;
  if (int code = PrepareRename(from, to, hostFrom, hostTo)) return code;
  struct stat info;
  int error;
  bool sameFile = hostFrom == hostTo;  // a change of letter case only
  if (!sameFile && dos_host::LinkStatus(hostTo, &info, &error) == 0) {
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? kDosAccessDenied
                                                          : Refuse(hostTo, KindOf(info.st_mode));
  }
  if (!sameFile && error != ENOENT) return DosCodeOf(error, hostTo);
  if (dos_host::Rename(hostFrom, hostTo, &error) != 0) return DosCodeOf(error, hostTo);
  return SyncParentDir(hostTo);
}

int DosReplace(const Str& from, const Str& to) {
  gDosHandles.lastRefusalShared = false;
  std::string hostFrom, hostTo;
  if (int code = PrepareRename(from, to, hostFrom, hostTo)) return code;
  struct stat old;
  int code = StatusForChange(hostTo, old);
  if (code == 0) {
    if (HeldOpen(hostTo)) return kDosAccessDenied;
    if (int failed = TakeOverOwnership(hostFrom, old)) return failed;
  } else if (code != kDosFileNotFound) {
    return code;
  }
  int error;
  if (dos_host::Rename(hostFrom, hostTo, &error) != 0) return DosCodeOf(error, hostTo);
  return SyncParentDir(hostTo);
}

int DosMakeDir(const Str& path) {
  std::string hostPath;
  if (int code = ResolveFilePath(path, hostPath)) return code;
  int error;
  if (dos_host::MakeDirectory(hostPath, &error) != 0) {
    struct stat info;
    int statError;
    if (error == EEXIST && dos_host::LinkStatus(hostPath, &info, &statError) == 0 &&
        !S_ISDIR(info.st_mode)) {
      return Refuse(hostPath, S_ISREG(info.st_mode) ? "a file of that name is in the way"
                                                    : KindOf(info.st_mode));
    }
    return DosCodeOf(error, hostPath);
  }
  int fd = dos_host::Open(hostPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, &error);
  if (fd >= 0) {
    GiveToFolderOwner(fd, hostPath, true);
    dos_host::Close(fd, &error);
  }
  return SyncParentDir(hostPath);
}

int DosChangeDir(const Str& path) {
  Str rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    int drive = DriveOfDosPath(path);
    if (drive < 0) return kDosInvalidDrive;
    SelectDrive(drive);
    rest = path.Substr(2);
    if (rest.empty()) return 0;
  }
  std::string hostPath;
  ResolveDosPath(rest, hostPath);
  int error;
  if (dos_host::ChangeDirectory(hostPath, &error) != 0) {
    // A folder that is not there is a path not found, whatever is missing.
    return error == ENOENT ? kDosPathNotFound : DosCodeOf(error);
  }
  return 0;
}

int DosCurrentDir(int drive, Str& path) {
  int index = drive == 0 ? CurrentDrive() : drive - 1;
  if (!DriveExists(index)) return kDosInvalidDrive;
  path = HostToDosPathOnDrive(DriveHostDir(index), index);
  return 0;
}

void IgnoreFileSizeSignal() {
  dos_host::IgnoreFileSizeSignal();
}

std::uint16_t DosVersion() {
  return static_cast<std::uint16_t>(gDosHandles.versionMajor | gDosHandles.versionMinor << 8);
}

Str DosProgramPath() {
  std::string target;
  if (!dos_host::ReadLink("/proc/self/exe", target)) return Str();
  return HostToDosPath(target);
}
