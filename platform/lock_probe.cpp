#include "platform/lock_probe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_handles.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"

namespace {

// Far past the share bytes, so that the test lock meets no other program.
constexpr off_t kProbeByte = (off_t{1} << 32) + 64;

bool LocksRefused(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// Takes and drops a lock of the kind the share protocol uses; the errno of a
// refusal, else 0. The scratch file is opened in its folder as the DOS layer
// holds it (platform/held_folders.h), by the same rules.
int TryLock(const std::string& hostPath) {
  FileInFolder file;
  int fd, error;
  if (LocateFile(hostPath, file) != 0) return EACCES;
  if (OpenRegular(file, O_RDWR, LastLink::kRefuse, fd, error) != 0)
    return error != 0 ? error : EACCES;
  flock lock{};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kProbeByte;
  lock.l_len = 1;
  error = fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// The second process: holds the file deny-all, says so (one byte: 0 held, else
// the DOS code), and keeps it until its input ends.
[[noreturn]] void HoldInChild(const Str& scratch, int reportFd, int releaseFd) {
  int handle = -1;
  int code = DosOpen(scratch, kAccessRead | kShareDenyAll, handle);
  char byte = static_cast<char>(code);
  if (write(reportFd, &byte, 1) != 1) _exit(1);
  char ignored;
  while (read(releaseFd, &ignored, 1) < 0 && errno == EINTR) {
  }
  if (code == 0) DosClose(handle);
  _exit(0);
}

SharingProbeResult OpenBesideHolder(const Str& scratch) {
  int report[2], release[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {SharingProbe::kFailed, "no pipe"};
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return {SharingProbe::kFailed, "no pipe"};
  }
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(release[1]);
    HoldInChild(scratch, report[1], release[0]);
  }
  close(report[1]);
  close(release[0]);
  SharingProbeResult result{SharingProbe::kFailed, "the second process did not start"};
  char held = 1;
  ssize_t got = 0;
  if (child > 0) {
    while ((got = read(report[0], &held, 1)) < 0 && errno == EINTR) {
    }
  }
  if (child > 0 && got == 1 && held != 0) {
    result = {SharingProbe::kFailed, "the second process could not open the file (DOS error " +
                                         std::to_string(static_cast<int>(held)) + ")"};
  } else if (child > 0 && got == 1) {
    int handle = -1;
    int code = DosOpen(scratch, kAccessRead | kShareDenyNone, handle);
    if (code == 0) {
      DosClose(handle);
      result = {SharingProbe::kNotSeen,
                "a file held deny-all by another process opened all the same"};
    } else {
      result = {SharingProbe::kWorks,
                "another process's deny-all hold refused an open with DOS "
                "error " +
                    std::to_string(code)};
    }
  }
  close(release[1]);
  close(report[0]);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return result;
}

}  // namespace

namespace {

SharingProbeResult ProbeSharingInFolder(const Str& dosFolder) {
  Str scratch = dosFolder + "\\KC" + std::to_string(getpid() % 1000000) + ".TST";
  int handle = -1;
  if (int code = DosCreate(scratch, handle)) {
    return {SharingProbe::kNoScratch,
            "cannot create a scratch file (DOS error " + std::to_string(code) + ")"};
  }
  DosMarkScratch(handle);  // gone at the end, however the check ends
  DosClose(handle);
  std::string hostPath;
  ResolveDosPath(scratch, hostPath);
  SharingProbeResult result;
  int error = TryLock(hostPath);
  if (LocksRefused(error)) {
    result = {SharingProbe::kLocksRefused,
              std::string("the file system refuses byte-range locks (") + std::strerror(error) +
                  "): files open without sharing"};
  } else if (error != 0) {
    result = {SharingProbe::kFailed,
              std::string("cannot lock a scratch file: ") + std::strerror(error)};
  } else {
    result = OpenBesideHolder(scratch);
  }
  DosDelete(scratch);
  return result;
}

}  // namespace

// The probe's create, lock, holds and delete see one folder, held for all.
SharingProbeResult ProbeSharing(const Str& dosFolder) {
  DosBeginFolderStep();
  SharingProbeResult result = ProbeSharingInFolder(dosFolder);
  DosEndFolderStep();
  return result;
}
