// Runs korvacfg as a script does: no terminal (a session of its own, so no
// controlling terminal either), standard input closed, standard output and
// standard error read apart.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct CommandResult {
  int code = -1;            // the exit code, or -1 when killed or not started
  int signal = 0;           // the signal that ended it, 0 when it exited
  long maxResidentKiB = 0;  // the program's peak resident memory
  std::string out;
  std::string err;
  std::string Describe() const {
    return "exit " + std::to_string(code) + "\n--- stdout\n" + out + "--- stderr\n" + err;
  }
};

struct CommandOptions {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  std::vector<std::pair<std::string, std::string>> environment;  // added to PATH and HOME
  std::chrono::seconds timeout{60};
  long fileSizeLimit = 0;  // RLIMIT_FSIZE of the program in bytes; 0: as the tests' own
};

inline CommandResult RunCommand(const CommandOptions& options) {
  CommandResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
  std::vector<std::string> argv = {options.program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  bool namesDosemuRoot = false;
  for (const auto& [name, value] : options.environment) {
    env.push_back(name + "=" + value);
    namesDosemuRoot = namesDosemuRoot || name == "KORVACFG_TEST_DOSEMU_ROOT";
  }
  // As the terminal harness: no dosemu2 lock folders unless the test names some.
  if (!namesDosemuRoot) env.push_back("KORVACFG_TEST_DOSEMU_ROOT=/nonexistent/korvacfg-no-dosemu2");
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (options.fileSizeLimit > 0) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    close(STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char bytes[4096];
      ssize_t got = read(fds[i].fd, bytes, sizeof bytes);
      if (got > 0) {
        sinks[i]->append(bytes, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (open > 0) kill(pid, SIGKILL);
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxResidentKiB = usage.ru_maxrss;
  return result;
}

}  // namespace e2e
