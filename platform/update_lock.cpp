#include "platform/update_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/dos_host.h"
#include "platform/dos_paths.h"
#include "platform/held_folders.h"
#include "platform/host_files.h"
#include "platform/lock_holder.h"
#include "platform/steady_time.h"
#include "platform/terminal.h"

UpdateLockState gUpdateLock;

namespace {

constexpr long kPollMs = 10;

bool LocksUnsupported(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// The lock file, opened for reading and writing (a write lock needs both), made
// new where it is missing. 0 with fd >= 0 when open; 0 with fd = -1 when there
// is none to be had (the folder takes no new file). One that is there but
// cannot be opened is refused with the reason: the step never goes on
// without the lock while a lock file is there.
int OpenLockFile(const FileInFolder& file, int& fd) {
  fd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int error;
    int code = OpenRegular(file, O_RDWR, LastLink::kRefuse, fd, error);
    if (code == 0 || error == 0) return code;  // open, or refused for what it is
    if (error != ENOENT) {
      // Refused by the host: said why, with the account where it is another's.
      if (gHostFiles.refusal.empty()) Refuse(file.hostPath, std::strerror(error));
      return code;
    }
    code = OpenRegular(file, O_RDWR | O_CREAT | O_EXCL, LastLink::kRefuse, fd, error);
    if (code == 0) {
      GiveToFolderOwner(fd, file, false);
      return 0;
    }
    if (error == 0) return code;  // refused for what it is
    ForgetFileRefusal();
    if (error != EEXIST) return 0;  // the folder takes no new file
  }
  return 0;
}

// Who holds the lock past the wait, in the words of the refusal: a KORVACFG
// only when the holder is known to be one.
std::string HolderOfLock(int fd, int slot) {
  LockHolder holder = FindLockHolder(fd, slot);
  std::string process = "process " + std::to_string(holder.pid);
  if (holder.pid > 0 && holder.name == "korvacfg") {
    return "another KORVACFG (" + process + ") is changing these files and did not finish in time";
  }
  if (holder.pid > 0) {
    return "another program (" + process + ", " + (holder.name.empty() ? "?" : holder.name) +
           ") holds the installers' lock on these files and did not let go in time";
  }
  return "another program holds the installers' lock on these files and did not let go in "
         "time (which one cannot be seen from here: a KORVACFG or a tool on another machine, "
         "or one whose processes this account may not look at)";
}

void SleepBriefly() {
  timespec pause{0, kPollMs * 1'000'000L};
  nanosleep(&pause, nullptr);
}

int LockInFolder(const Str& folder, int slot);

}  // namespace

int DosLockUpdate(const Str& folder, int slot) {
  DosUnlockUpdate();
  // The step's folders stay held until the lock is let go.
  BeginFolderStep();
  int code = LockInFolder(folder, slot);
  if (gUpdateLock.fd < 0) EndFolderStep();
  return code;
}

namespace {

int LockInFolder(const Str& folder, int slot) {
  std::string folderPath;
  if (ResolveDosPath(folder, folderPath) != 0) return 0;
  std::string hostPath = folderPath;
  if (hostPath.empty() || hostPath.back() != '/') hostPath += '/';
  hostPath.append(kUpdateLockName);
  FileInFolder file;
  if (int code = LocateFile(hostPath, file)) return code == kDosAccessDenied ? code : 0;
  int fd;
  if (int code = OpenLockFile(file, fd)) return code;
  if (fd < 0) return 0;
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  // The wait is measured on the steady clock: it is between real programs.
  const long long deadline = SteadyMilliseconds() + gUpdateLock.waitLimitMs;
  for (;;) {
    int error;
    if (dos_host::Lock(fd, F_OFD_SETLK, &lock, &error) == 0 || LocksUnsupported(error)) break;
    if (SteadyMilliseconds() >= deadline) {
      std::string holder = HolderOfLock(fd, slot);
      dos_host::Close(fd, &error);
      gDosHandles.lastRefusalShared = true;  // held by another program, not forbidden
      return Refuse(hostPath, holder.c_str());
    }
    if (BreakRequested()) {
      // The caller stops the program, in the console's colours.
      dos_host::Close(fd, &error);
      return 0;
    }
    SleepBriefly();
  }
  gUpdateLock.fd = fd;
  return 0;
}

}  // namespace

void DosUnlockUpdate() {
  if (gUpdateLock.fd < 0) return;
  int error;
  dos_host::Close(gUpdateLock.fd, &error);  // closing lets go of the lock
  gUpdateLock.fd = -1;
  EndFolderStep();
}
