// holdfile [--lock START:LENGTH] MODE SECONDS PATH: opens an existing file in
// a DOS open mode and holds it open for a while, as a game node would,
// optionally with a record locked. For sysops who want to see
// how KORVACFG behaves while a file is in use, and for the tests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos_handles.h"
#include "platform/dos_paths.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: holdfile [--lock START:LENGTH] MODE SECONDS PATH\n"
               "  Opens the existing file PATH (a DOS path such as C:\\BBS\\GAME\\PLANETS.DAT,\n"
               "  or a host path; drives as in KORVACFG_DRIVES) with the DOS open-mode byte\n"
               "  MODE and keeps it open for SECONDS (fractions allowed).\n"
               "  MODE is decimal or 0x hex: access in bits 0-2 (0 read, 1 write,\n"
               "  2 read/write), sharing in bits 4-6 (0x00 compatibility, 0x10 deny all,\n"
               "  0x20 deny write, 0x30 deny read, 0x40 deny none).\n"
               "  Prints \"held\" once the file is open, or \"refused N\" with the DOS\n"
               "  error code N (2 file not found, 5 access denied, 32 sharing\n"
               "  violation), which is also the exit code.\n"
               "  --lock also locks LENGTH bytes from byte START, as a DOS emulator\n"
               "  carries a game's record lock (INT 21h 5Ch) to the host: an open-file-\n"
               "  description lock, for writing unless MODE is read-only.\n");
}

bool ParseMode(const char* text, unsigned& mode) {
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value > 0xFF) return false;
  mode = static_cast<unsigned>(value);
  return true;
}

bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

void Hold(double seconds) {
  timespec wait;
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

struct RecordLock {
  bool wanted = false;
  long long start = 0, length = 0;
};

bool ParseRange(const char* text, RecordLock& lock) {
  char* end = nullptr;
  errno = 0;
  lock.start = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != ':' || lock.start < 0) return false;
  const char* rest = end + 1;
  lock.length = std::strtoll(rest, &end, 0);
  lock.wanted = true;
  return errno == 0 && end != rest && *end == '\0' && lock.length > 0;
}

// The record lock on a host handle of its own, as an emulator takes it; the
// handle stays open while the file is held. 0, or the host error.
int LockRecord(const char* path, unsigned mode, const RecordLock& record) {
  std::string hostPath;
  if (ResolveDosPath(Str(path), hostPath) != 0) return ENOENT;
  bool readOnly = (mode & 0x07) == 0;
  int fd = open(hostPath.c_str(), readOnly ? O_RDONLY : O_RDWR);
  if (fd < 0) return errno;
  struct flock lock {};
  lock.l_type = readOnly ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = record.start;
  lock.l_len = record.length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned mode = 0;
  double seconds = 0;
  RecordLock record;
  if (argc == 6 && std::string_view(argv[1]) == "--lock") {
    if (!ParseRange(argv[2], record)) argc = 0;
    argv += 2;
    argc -= 2;
  }
  if (argc != 4 || !ParseMode(argv[1], mode) || !ParseSeconds(argv[2], seconds)) {
    Usage();
    return 1;
  }
  int handle = -1;
  int code = DosOpen(Str(argv[3]), static_cast<std::uint8_t>(mode), handle);
  if (code != 0) {
    std::printf("refused %d\n", code);
    std::fflush(stdout);
    return code;
  }
  if (record.wanted) {
    if (int error = LockRecord(argv[3], mode, record)) {
      std::printf("lock refused (%s)\n", std::strerror(error));
      std::fflush(stdout);
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);
  Hold(seconds);
  DosClose(handle);
  return 0;
}
