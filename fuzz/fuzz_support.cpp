#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_check.h"
#include "platform/dos_paths.h"
#include "platform/screen_memory.h"

namespace {

std::string gScratchRoot;
int gChildReport = -1;  // the child's end of the report pipe

void RemoveScratchDrive() {
  std::error_code ignored;
  std::filesystem::remove_all(gScratchRoot, ignored);
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) _exit(126);
    done += static_cast<std::size_t>(wrote);
  }
}

// The report: 'R' (returned) or 'E' and the exit code as four bytes, then the screen.
void Report(bool returned, int exitCode) {
  std::string report(1, returned ? 'R' : 'E');
  report.append(reinterpret_cast<const char*>(&exitCode), sizeof exitCode);
  report += ScreenText();
  WriteAll(gChildReport, report);
}

// Runs first among the exit handlers, so neither the fuzzer's "target exited"
// check nor the leak check of the parent's heap runs in the child.
void ReportExit(int status, void*) {
  Report(false, status);
  _exit(status);
}

}  // namespace

std::string ScreenText() {
  std::string text;
  for (const auto& row : gScreen.cells) {
    for (const ScreenCell& cell : row) text += static_cast<char>(cell.character);
  }
  return text;
}

std::string MakeScratchDrive(const std::string& moreDrives) {
  char pattern[] = "/tmp/korvacfg-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  FUZZ_CHECK(made != nullptr);
  gScratchRoot = std::filesystem::canonical(made).string();
  atexit(RemoveScratchDrive);
  std::string map = "C=" + gScratchRoot;
  if (!moreDrives.empty()) map += ";" + moreDrives;
  setenv("KORVACFG_DRIVES", map.c_str(), 1);
  // A target stopped at its time limit ends with files open: it must leave
  // nothing in the lock folders of a dosemu2 that runs on this machine.
  setenv("KORVACFG_TEST_DOSEMU_ROOT", (gScratchRoot + "/no-dosemu2").c_str(), 1);
  LoadDriveMap();
  return gScratchRoot;
}

void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CheckStopInChild(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 4 == 0;
}

ChildEnd RunInChild(const std::function<void()>& body) {
  int pipeEnds[2];
  FUZZ_CHECK(pipe(pipeEnds) == 0);
  const pid_t child = fork();
  FUZZ_CHECK(child >= 0);
  if (child == 0) {
    close(pipeEnds[0]);
    gChildReport = pipeEnds[1];
    // What the program leaves in its current directory (ERROR.LOG) lands there.
    if (chdir(gScratchRoot.c_str()) != 0) _exit(125);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
    on_exit(ReportExit, nullptr);
    body();
    Report(true, 0);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  ssize_t got;
  // The fuzzer's timeout timer interrupts these calls now and then.
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      FUZZ_CHECK(errno == EINTR);
      continue;
    }
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  FUZZ_CHECK(waited == child);
  if (!WIFEXITED(status) || report.size() != 1 + sizeof(int) + 80 * 25) {
    std::fprintf(stderr, "the child ended abnormally (status %d)\n", status);
    std::abort();
  }
  ChildEnd end;
  end.returned = report[0] == 'R';
  std::memcpy(&end.exitCode, report.data() + 1, sizeof(int));
  end.screen = report.substr(1 + sizeof(int));
  return end;
}
