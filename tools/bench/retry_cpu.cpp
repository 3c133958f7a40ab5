/*
 * Makes a demo game in a scratch folder, runs the door folder's korvacfg on it and reports the
 * run's wall and CPU time. The keys go through a pipe and wait4 collects the usage as the program
 * ends. The scratch folder must outlast that wait, since the program works inside it.
 */
#include "tools/bench/retry_cpu.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace {

// True only for exit code 0: a failed exec ends the child with 127 and so counts as a failure too.
bool RunQuietly(const std::string& program, const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

RetryCpu MeasureRetryCpu(const std::string& korvacfg, const std::string& makeDemoGame) {
  RetryCpu result;
  char pattern[] = "/tmp/korvacfg-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    result.error = "no scratch folder";
    return result;
  }
  const std::string root = pattern;
  const std::string game = root + "/GAME", door = root + "/RESORT";
  if (!RunQuietly(makeDemoGame, {"--game", game, "--door", door, "--korvacfg", korvacfg, "--tail",
                                 "100", "--no-settings"})) {
    result.error = "make_demo_game failed";
    std::filesystem::remove_all(root);
    return result;
  }
  int keys[2];
  if (pipe(keys) != 0) return result;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(keys[0], 0);
    close(keys[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(door.c_str()) != 0) _exit(126);
    execl((door + "/korvacfg").c_str(), "korvacfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  // One write carries the whole dialogue, for example "i/tmp/korvacfg-bench-Ab12Cd/GAME" and a
  // carriage return.
  const std::string typed = "i" + game + "\r";
  ssize_t ignored = write(keys[1], typed.data(), typed.size());
  (void)ignored;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so the CPU that make_demo_game took stays out of it.
  // The write end is closed only afterwards, so the program meets no end of file on its keys while
  // it runs.
  wait4(pid, &status, 0, &usage);
  close(keys[1]);
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // User 0 s 700000 us and system 0 s 600000 us give 0 + 1300000 / 1e6 = 1.3 seconds.
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Any exit code will do; only an end by a signal clears ok.
  result.ok = WIFEXITED(status);
  if (!result.ok) result.error = "korvacfg did not end by itself";
  std::filesystem::remove_all(root);
  return result;
}
