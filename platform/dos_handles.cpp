#include "platform/dos_handles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/dos_paths.h"
#include "platform/dosemu_share.h"
#include "platform/fs_identity.h"
#include "platform/held_folders.h"
#include "platform/host_files.h"
#include "platform/share_locks.h"

DosHandleState gDosHandles;

namespace {

// One DOS handle: the host file behind it and what it may do.
struct HandleSlot {
  int fd = -1;  // -1: the handle is free
  bool mayRead = false;
  bool mayWrite = false;
  std::string hostPath;  // the file's name when it was opened
};

// A scratch file of this run: its name in the folder it was made in, held
// until it is removed (so that a folder swapped for a link meanwhile changes
// nothing), and what it was.
struct ScratchFile {
  std::string hostPath;
  std::string name;
  HeldFolder folder;
  dev_t device = 0;
  ino_t inode = 0;
};

struct ScratchFiles {
  std::vector<ScratchFile> files;
  bool removedAtExit = false;  // the exit handler is in place
};

ScratchFiles gScratchFiles;

// A scratch file renamed or deleted is no longer this run's to remove.
void ForgetScratch(const std::string& hostPath) {
  std::erase_if(gScratchFiles.files, [&](const ScratchFile& file) {
    if (file.hostPath != hostPath) return false;
    int error;
    dos_host::Close(file.folder.fd, &error);
    return true;
  });
}

extern "C" void RemoveScratchFilesAtExit() {
  DosRemoveScratchFiles();
}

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

// The file a DOS path names, in its folder held open for this operation. A
// bad drive in a file's path is a path not found, as DOS answers it.
int LocateFilePath(const Str& path, FileInFolder& file) {
  std::string hostPath;
  int code = ResolveDosPath(path, hostPath);
  if (code != 0) return code == kDosInvalidDrive ? kDosPathNotFound : code;
  return LocateFile(hostPath, file);
}

// Whether another handle holds the file open; true also when it cannot tell
// for a reason other than the file system's lack of locks.
bool HeldOpen(const FileInFolder& file) {
  int error;
  int fd = dos_host::OpenAt(file.folder->fd, file.name, O_RDONLY | O_NOFOLLOW, &error);
  if (fd < 0) return false;
  bool held = HeldOpenByOther(fd) || HeldByDosemu(fd, file.folder->info.st_uid);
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

// A file with other names (hard links) is not written: what is written would
// change those files too, wherever they are. Closes it when refused.
int RefuseOtherNames(const FileInFolder& file, int fd) {
  struct stat info;
  int error;
  if (dos_host::FileStatus(fd, &info, &error) != 0 || info.st_nlink <= 1) return 0;
  dos_host::Close(fd, &error);
  return Refuse(file.hostPath, "it has other names (hard links)");
}

// Opens the host file, takes its share locks and enters it in the table.
int OpenHostFile(const FileInFolder& file, int flags, LastLink link, const ShareRequest& request,
                 int& handle, int* hostError = nullptr) {
  int fd, error;
  int code = OpenRegular(file, flags, link, fd, error);
  if (hostError != nullptr) *hostError = code == 0 ? 0 : error;
  if (code != 0 && error == EACCES && request.writes && !request.reads) {
    // A file that may be written but not read: no locks can be held on it,
    // so it is written without sharing.
    code = OpenRegular(file, O_WRONLY, LastLink::kRefuse, fd, error);
    if (code != 0) return code;
    ForgetFileRefusal();
    if (int refused = RefuseOtherNames(file, fd)) return refused;
    handle = NewHandle({fd, false, true, file.hostPath});
    return 0;
  }
  if (code != 0) return code;
  if (request.writes) {
    if (int refused = RefuseOtherNames(file, fd)) return refused;
  }
  bool shared;
  if (int refused = ClaimAllShares(fd, file.folder->info.st_uid, request, shared)) {
    dos_host::Close(fd, &error);
    gDosHandles.lastRefusalShared = shared;
    return refused;
  }
  handle = NewHandle({fd, request.reads, request.writes, file.hostPath});
  return 0;
}

}  // namespace

int DosOpen(const Str& path, std::uint8_t openMode, int& handle, LastLink link) {
  gDosHandles.lastRefusalShared = false;
  handle = -1;
  int access = openMode & 0x07;
  int share = (openMode >> 4) & 0x07;
  if (access > 2 || share > 4) return kDosInvalidAccessCode;
  FolderStep step;
  FileInFolder file;
  if (int code = LocateFilePath(path, file)) return code;
  ShareRequest request;
  request.reads = access != kAccessWrite;
  request.writes = access != kAccessRead;
  request.compatibility = share == 0;
  request.deniesReading = share == 1 || share == 3;
  request.deniesWriting = share == 1 || share == 2;
  // Read access too for a write-only handle, so that it can hold read locks.
  return OpenHostFile(file, request.writes ? O_RDWR : O_RDONLY, link, request, handle);
}

namespace {

// An existing file that is to be emptied: a file with other names (hard links)
// would be emptied under those names too, so it is left alone.
int EmptyExisting(int handle) {
  int fd = gHandleTable.slots[handle - kFirstDosHandle].fd;
  int error;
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
  FolderStep step;
  FileInFolder file;
  if (int code = LocateFilePath(path, file)) return code;
  ShareRequest request;
  request.reads = request.writes = true;
  // An existing file is emptied only once admitted, so that a refused create
  // leaves others' data alone; a new one is made exclusively, so that nothing
  // planted between the look and the create is written through.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int code = OpenHostFile(file, O_RDWR, LastLink::kRefuse, request, handle);
    if (code == 0) {
      if ((code = EmptyExisting(handle)) != 0) handle = -1;
      return code;
    }
    if (code != kDosFileNotFound) return code;
    int error;
    code =
        OpenHostFile(file, O_RDWR | O_CREAT | O_EXCL, LastLink::kRefuse, request, handle, &error);
    if (code == 0) {
      GiveToFolderOwner(gHandleTable.slots[handle - kFirstDosHandle].fd, file, false);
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
  DropDosemuClaims(fd);
  int error;
  if (dos_host::Close(fd, &error) != 0) {
    // The host reports late write failures (network file systems) at close.
    return error == EIO || DosCodeOf(error) == kDiskWriteError ? kDiskWriteError : DosCodeOf(error);
  }
  return 0;
}

namespace {

// What a delete or rename may act on: a regular file, never followed if it is
// a link. 0, 2 when there is nothing, 5 (with the reason) otherwise.
int StatusForChange(const FileInFolder& file, struct stat& info) {
  int error;
  if (dos_host::StatusAt(file.folder->fd, file.name, &info, &error) != 0) {
    return DosCodeOf(error, file.hostPath);
  }
  if (!S_ISREG(info.st_mode)) return Refuse(file.hostPath, KindOf(info.st_mode));
  return 0;
}

// The DOS code of a failed change to a file's folder entry; one that the
// identity worn may not make is refused with the account named.
int ChangeFailed(const FileInFolder& file, int error, const char* doing) {
  if ((error == EACCES || error == EPERM) && MayChangeIdentity()) {
    return RefuseForIdentity(file, doing);
  }
  return DosCodeOf(error, file.hostPath);
}

}  // namespace

namespace {

// A name made, renamed or deleted in a folder survives a power cut once the
// folder is synced: 0, or 101 with a line that says the change may be lost.
// The folder held is opened to be synced (a held handle cannot be).
int SyncParentDir(const FileInFolder& file) {
  int error;
  const std::string& hostPath = file.hostPath;
  int fd = dos_host::OpenAt(file.folder->fd, ".", O_RDONLY | O_DIRECTORY, &error);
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
  FolderStep step;
  FileInFolder file;
  if (int code = LocateFilePath(path, file)) return code;
  struct stat info;
  if (int code = StatusForChange(file, info)) return code;
  if (HeldOpen(file)) return kDosAccessDenied;
  int error;
  if (dos_host::UnlinkAt(file.folder->fd, file.name, &error) != 0) {
    return ChangeFailed(file, error, "delete");
  }
  ForgetScratch(file.hostPath);
  return sync == FolderSync::kSync ? SyncParentDir(file) : 0;
}

namespace {

// Locates both names of a rename and checks what DOS checks before it. Both
// folders are worked in one identity: a rename between folders of two
// accounts is refused.
int PrepareRename(const Str& from, const Str& to, FileInFolder& source, FileInFolder& target) {
  int fromDrive = DriveOfDosPath(from), toDrive = DriveOfDosPath(to);
  if (fromDrive < 0 || toDrive < 0) return kDosPathNotFound;
  if (fromDrive != toDrive) return kDosNotSameDevice;
  if (int code = LocateFilePath(to, target)) return code;
  if (int code = LocateFilePath(from, source)) return code;
  if (source.folder->info.st_uid != target.folder->info.st_uid) {
    return Refuse(source.hostPath,
                  ("it would move into a folder of " + AccountOf(target.folder->info.st_uid) +
                   " from one of " + AccountOf(source.folder->info.st_uid))
                      .c_str());
  }
  struct stat info;
  if (int code = StatusForChange(source, info)) return code;
  if (HeldOpen(source)) return kDosAccessDenied;
  return 0;
}

// The file that takes the place of another gets its owner, group and mode
// (set-id and sticky bits left out), so that whoever could use the old one
// can use the new one; they are synced before the rename, so that a power cut
// never leaves the new file in place with the scratch file's owner and mode.
// Changed on the file opened once, which must be a file of one name. Working
// as the folder's owner, the program cannot give a file to a third account:
// that is refused, naming both. 0, 5, or 101 when the sync failed.
int TakeOverOwnership(const FileInFolder& source, const FileInFolder& target,
                      const struct stat& old) {
  int fd, error;
  if (int code = OpenRegular(source, O_RDONLY, LastLink::kRefuse, fd, error)) return code;
  if (int refused = RefuseOtherNames(source, fd)) return refused;
  struct stat now;
  int code = 0;
  if (dos_host::FileStatus(fd, &now, &error) != 0) {
    code = DosCodeOf(error);
  } else if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (dos_host::MayGiveAway() && dos_host::ChangeOwner(fd, old.st_uid, old.st_gid, &error) != 0) {
      code = ChangeFailed(target, error, "replace");
    }
  }
  if (code == 0) {
    dos_host::ChangeMode(fd, old.st_mode & 0777, &error);
    int result = dos_host::Sync(fd, &error);
    code = WriteResult(result, error);
  }
  dos_host::Close(fd, &error);
  return code;
}

}  // namespace

int DosRename(const Str& from, const Str& to) {
  gDosHandles.lastRefusalShared = false;
  FolderStep step;
  FileInFolder source, target;
  if (int code = PrepareRename(from, to, source, target)) return code;
  struct stat info;
  int error;
  bool sameFile = source.folder == target.folder && source.name == target.name;
  if (!sameFile && dos_host::StatusAt(target.folder->fd, target.name, &info, &error) == 0) {
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)
               ? kDosAccessDenied
               : Refuse(target.hostPath, KindOf(info.st_mode));
  }
  if (!sameFile && error != ENOENT) return DosCodeOf(error, target.hostPath);
  if (dos_host::RenameAt(source.folder->fd, source.name, target.folder->fd, target.name, &error) !=
      0) {
    return ChangeFailed(target, error, "rename");
  }
  ForgetScratch(source.hostPath);
  return SyncParentDir(target);
}

int DosReplace(const Str& from, const Str& to) {
  gDosHandles.lastRefusalShared = false;
  FolderStep step;
  FileInFolder source, target;
  if (int code = PrepareRename(from, to, source, target)) return code;
  struct stat old;
  int code = StatusForChange(target, old);
  if (code == 0) {
    if (HeldOpen(target)) return kDosAccessDenied;
    if ((code = TakeOverOwnership(source, target, old)) != 0) return code;
  } else if (code != kDosFileNotFound) {
    return code;
  }
  int error;
  if (dos_host::RenameAt(source.folder->fd, source.name, target.folder->fd, target.name, &error) !=
      0) {
    return ChangeFailed(target, error, "replace");
  }
  ForgetScratch(source.hostPath);
  return SyncParentDir(target);
}

int DosMakeDir(const Str& path) {
  FolderStep step;
  FileInFolder file;
  if (int code = LocateFilePath(path, file)) return code;
  int error;
  const int dir = file.folder->fd;
  if (dos_host::MakeDirectoryAt(dir, file.name, &error) != 0) {
    struct stat info;
    int statError;
    if (error == EEXIST && dos_host::StatusAt(dir, file.name, &info, &statError) == 0 &&
        !S_ISDIR(info.st_mode)) {
      return Refuse(file.hostPath, S_ISREG(info.st_mode) ? "a file of that name is in the way"
                                                         : KindOf(info.st_mode));
    }
    return ChangeFailed(file, error, "make");
  }
  int fd = dos_host::OpenAt(dir, file.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, &error);
  if (fd >= 0) {
    GiveToFolderOwner(fd, file, true);
    dos_host::Close(fd, &error);
  }
  return SyncParentDir(file);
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
  FolderStep step;
  const HeldFolder* folder;
  // A folder that is not there is a path not found, whatever is missing.
  if (int code = HoldFolder(hostPath, folder)) return code;
  int error;
  if (dos_host::ChangeDirectoryTo(folder->fd, &error) != 0) {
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

void DosMarkScratch(int handle) {
  HandleSlot* entry = Entry(handle);
  struct stat info;
  int error;
  if (entry == nullptr || dos_host::FileStatus(entry->fd, &info, &error) != 0) return;
  ForgetScratch(entry->hostPath);
  // The folder the file was made in: held by the operation that made it.
  FolderStep step;
  const HeldFolder* folder = FolderHeld(ParentOf(entry->hostPath));
  if (folder == nullptr && HoldFolder(ParentOf(entry->hostPath), folder) != 0) return;
  ScratchFile scratch{entry->hostPath, "", *folder, info.st_dev, info.st_ino};
  scratch.name = entry->hostPath.substr(entry->hostPath.find_last_of('/') + 1);
  scratch.folder.fd = dos_host::Duplicate(folder->fd, &error);
  if (scratch.folder.fd < 0) return;
  gScratchFiles.files.push_back(scratch);
  if (!gScratchFiles.removedAtExit) {
    gScratchFiles.removedAtExit = std::atexit(RemoveScratchFilesAtExit) == 0;
  }
}

void DosRemoveScratchFiles() {
  std::vector<ScratchFile> files;
  files.swap(gScratchFiles.files);
  for (const ScratchFile& scratch : files) {
    FolderStep step;
    struct stat info;
    int error;
    // Only the file this run made: another that took its name stays.
    if (EnterFolder(scratch.folder) == 0 &&
        dos_host::StatusAt(scratch.folder.fd, scratch.name, &info, &error) == 0 &&
        info.st_dev == scratch.device && info.st_ino == scratch.inode) {
      dos_host::UnlinkAt(scratch.folder.fd, scratch.name, &error);
    }
    dos_host::Close(scratch.folder.fd, &error);
  }
  ForgetFileRefusal();
}

void DosBeginFolderStep() {
  BeginFolderStep();
}

void DosEndFolderStep() {
  EndFolderStep();
}
