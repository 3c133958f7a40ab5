/*
 * Looks up what stands at a host path, turns DOS paths into host paths, and judges folder access
 * from permission bits. Lookup failures come back as ordinary values: a status with exists false,
 * an empty string or the path unchanged. A status from HostFileStatus can be passed to
 * AccountMayWrite, which checks neither exists nor isDirectory.
 */
#include "platform/host_info.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_host.h"
#include "platform/dos_paths.h"
#include "platform/held_folders.h"
#include "platform/host_files.h"

HostFileInfo HostFileStatus(const std::string& hostPath) {
  HostFileInfo info;
  struct stat status;
  int error;
  FolderStep step;
  FileInFolder file;
  if (LocateFile(hostPath, file) != 0) return info;
  int fd = FollowLink(*file.folder, file.name, status, error);
  if (fd < 0) return info;
  dos_host::Close(fd, &error);
  info.exists = true;
  info.isDirectory = S_ISDIR(status.st_mode);
  info.isRegular = S_ISREG(status.st_mode);
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.mode = status.st_mode & 07777;
  info.size = status.st_size;
  return info;
}

std::string HostPathOf(const Str& dosPath) {
  std::string hostPath;
  if (ResolveDosPath(dosPath, hostPath) != 0) return "";
  return hostPath;
}

std::string CanonicalHostPath(const std::string& hostPath) {
  std::string resolved;
  return dos_host::RealPath(hostPath, resolved) ? resolved : hostPath;
}

namespace {

bool AccountInGroup(unsigned owner, unsigned group) {
  passwd* account = getpwuid(owner);
  if (account == nullptr) return false;
  if (account->pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With too small a buffer getgrouplist returns -1 and puts the number needed in count, so the
  // second call has room.
  if (getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace

bool AccountMayWrite(unsigned owner, const HostFileInfo& folder) {
  if (owner == 0) return true;
  constexpr unsigned kWriteAndSearch = 03;  // w and x of one class
  // The first class that matches decides alone, as in the kernel: with mode 0577 the owner's bits
  // are 5, and 5 & 3 is 1, not 3, so the owner is refused although group and others have 7.
  if (folder.owner == owner) return ((folder.mode >> 6) & kWriteAndSearch) == kWriteAndSearch;
  if (AccountInGroup(owner, folder.group)) {
    return ((folder.mode >> 3) & kWriteAndSearch) == kWriteAndSearch;
  }
  return (folder.mode & kWriteAndSearch) == kWriteAndSearch;
}

std::string AccountName(unsigned owner) {
  passwd* account = getpwuid(owner);
  return account != nullptr ? account->pw_name : std::to_string(owner);
}
