#include "platform/dos_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace dos_host {

namespace {

// Stores the host error of a failed call and passes its result on.
template <typename T>
T Report(T result, int* error) {
  *error = result < 0 ? errno : 0;
  return result;
}

}  // namespace

int Open(const std::string& path, int flags, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return Report(fd, error);
}

int Close(int fd, int* error) {
  return Report(::close(fd), error);
}

long Read(int fd, void* buffer, unsigned long count, int* error) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return Report(static_cast<long>(got), error);
}

long Write(int fd, const void* buffer, unsigned long count, int* error) {
  ssize_t put;
  do {
    put = ::write(fd, buffer, count);
  } while (put < 0 && errno == EINTR);
  return Report(static_cast<long>(put), error);
}

off_t Seek(int fd, off_t offset, int whence, int* error) {
  return Report(::lseek(fd, offset, whence), error);
}

int Truncate(int fd, off_t length, int* error) {
  return Report(::ftruncate(fd, length), error);
}

int Sync(int fd, int* error) {
  return Report(::fsync(fd), error);
}

int FileStatus(int fd, struct stat* info, int* error) {
  return Report(::fstat(fd, info), error);
}

int PathStatus(const std::string& path, struct stat* info, int* error) {
  return Report(::stat(path.c_str(), info), error);
}

int Lock(int fd, int command, struct flock* lock, int* error) {
  int result;
  do {
    result = ::fcntl(fd, command, lock);
  } while (result < 0 && errno == EINTR);
  return Report(result, error);
}

int Unlink(const std::string& path, int* error) {
  return Report(::unlink(path.c_str()), error);
}

int Rename(const std::string& from, const std::string& to, int* error) {
  return Report(::rename(from.c_str(), to.c_str()), error);
}

int MakeDirectory(const std::string& path, int* error) {
  return Report(::mkdir(path.c_str(), 0777), error);
}

int ChangeDirectory(const std::string& path, int* error) {
  return Report(::chdir(path.c_str()), error);
}

bool CurrentDirectory(std::string& path, int* error) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    *error = errno;
    return false;
  }
  *error = 0;
  path = buffer;
  return true;
}

bool ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

bool ReadLink(const std::string& path, std::string& target) {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  target.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace dos_host
