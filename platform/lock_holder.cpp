/*
 * Finds the process behind a lock in two stages. The kernel is asked first through the open file;
 * when its answer carries no usable process id, the file's device and inode are compared with the
 * lock lines in the fdinfo of processes under /proc. Whichever stage yields an id, the command
 * name is then looked up from it.
 */
#include "platform/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One "lock:" line of fdinfo, such as
// "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:10953292 256 256": whether it is a
// lock held (not one waited for) on the file `file` that covers `offset`.
bool LockLineCovers(const std::string& line, const struct stat& file, long long offset) {
  if (line.rfind("lock:", 0) != 0 || line.find("->") != std::string::npos) return false;
  std::istringstream words(line.substr(5));
  std::string id, kind, advisory, access, pid, device, start, end;
  if (!(words >> id >> kind >> advisory >> access >> pid >> device >> start >> end)) return false;
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  // Device numbers are hexadecimal and the inode decimal: fe:00 is major 254, minor 0. All three
  // must agree, since inode numbers repeat between file systems.
  if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) return false;
  if (major != major(file.st_dev) || minor != minor(file.st_dev) || inode != file.st_ino) {
    return false;
  }
  long long first = std::atoll(start.c_str());
  // Both ends are inclusive: the range 256 256 covers offset 256 alone. EOF stands for a lock
  // without an upper end and must be caught before atoll, which would give 0.
  return first <= offset && (end == "EOF" || offset <= std::atoll(end.c_str()));
}

bool FdInfoHolds(const std::string& path, const struct stat& file, long long offset) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (LockLineCovers(line, file, offset)) return true;
  }
  return false;
}

// The process with an open file that holds the lock, from every process's
// fdinfo; -1 when none that can be read does.
int ProcessHoldingLock(const struct stat& file, long long offset) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  int found = -1;
  while (found < 0) {
    const dirent* process = readdir(proc);
    if (process == nullptr) break;
    std::string pid = process->d_name;
    if (!AllDigits(pid)) continue;
    std::string folder = "/proc/" + pid + "/fdinfo";
    DIR* fds = opendir(folder.c_str());
    // The process may have ended since readdir, or its folder may be closed to this account.
    if (fds == nullptr) continue;
    while (const dirent* fd = readdir(fds)) {
      if (AllDigits(fd->d_name) && FdInfoHolds(folder + "/" + fd->d_name, file, offset)) {
        found = std::atoi(pid.c_str());
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

std::string CommandName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

LockHolder FindLockHolder(int fd, long long offset) {
  LockHolder holder;
  // Zeroed because F_OFD_GETLK requires l_pid to be 0 on entry.
  flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = 1;
  // An open file description's lock comes back with l_pid -1, so only a positive id counts. The
  // scan also runs when the call fails or reports no conflict.
  if (fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
    holder.pid = probe.l_pid;
  } else {
    struct stat file;
    if (fstat(fd, &file) == 0) holder.pid = ProcessHoldingLock(file, offset);
  }
  if (holder.pid > 0) holder.name = CommandName(holder.pid);
  return holder;
}
