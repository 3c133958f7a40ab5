// holdfile MODE SECONDS PATH: opens an existing file in a DOS open mode and
// holds it open for a while, as a game node would. For sysops who want to see
// how KORVACFG behaves while a file is in use, and for the tests.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos_handles.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: holdfile MODE SECONDS PATH\n"
               "  Opens the existing file PATH (a DOS path such as C:\\BBS\\GAME\\PLANETS.DAT,\n"
               "  or a host path; drives as in KORVACFG_DRIVES) with the DOS open-mode byte\n"
               "  MODE and keeps it open for SECONDS (fractions allowed).\n"
               "  MODE is decimal or 0x hex: access in bits 0-2 (0 read, 1 write,\n"
               "  2 read/write), sharing in bits 4-6 (0x00 compatibility, 0x10 deny all,\n"
               "  0x20 deny write, 0x30 deny read, 0x40 deny none).\n"
               "  Prints \"held\" once the file is open, or \"refused N\" with the DOS\n"
               "  error code N (2 file not found, 5 access denied, 32 sharing\n"
               "  violation), which is also the exit code.\n");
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

}  // namespace

int main(int argc, char** argv) {
  unsigned mode = 0;
  double seconds = 0;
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
  std::printf("held\n");
  std::fflush(stdout);
  Hold(seconds);
  DosClose(handle);
  return 0;
}
