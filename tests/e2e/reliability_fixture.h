// Helpers of the reliability tests: KORVACFG run many times over on one game,
// its keys on a pipe and its screen decoded afterwards, the game's files saved
// and put back between the runs, and the fault seam of test builds set through
// the environment (see platform/dos_host.cpp).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/terminal_harness.h"
#include "tests/e2e/support/test_game.h"

namespace e2e {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ScriptedRun {
  bool hung = false;  // still running after the time allowed, and killed
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string screen;  // the last screen, rows joined by '\n', trailing spaces cut
};

// The screen that a terminal of 80 x 25 shows after `bytes`.
inline std::string DecodeScreen(const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      line += cell.chars[0] == 0 ? std::string(" ") : Utf8(static_cast<char32_t>(cell.chars[0]));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  vterm_free(vt);
  return text;
}

// Runs `program` in `directory` with `keys` as its whole input (then the end
// of input) and its output in a file, without a terminal.
inline ScriptedRun RunScripted(const std::string& program, const std::string& directory,
                               const std::string& keys, const Environment& extra) {
  ScriptedRun run;
  // A file of this run's own, out of the program's folder, which other runs
  // may share.
  const char* base = std::getenv("TMPDIR");
  std::string outputPath =
      std::string(base != nullptr && *base ? base : "/tmp") + "/korvacfg-screen-XXXXXX";
  int made = mkstemp(outputPath.data());
  if (made < 0) return run;
  close(made);
  // Everything the child needs is made before the fork: the soak test starts
  // programs from two threads, and a forked child may only make plain system
  // calls (another thread may have held the allocator's lock).
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                          "LANG=C.UTF-8"};
  // The virtual clock unless the caller sets one ("real" keeps the real one).
  bool clockGiven = false;
  for (const auto& setting : extra) clockGiven |= setting.first == "KORVACFG_TEST_CLOCK";
  if (!clockGiven) environment.push_back("KORVACFG_TEST_CLOCK=virtual");
  // No dosemu2 lock folders of the machine's unless the caller names some, so
  // that the host calls counted and failed are the same on every machine.
  bool dosemuRootGiven = false;
  for (const auto& setting : extra) dosemuRootGiven |= setting.first == "KORVACFG_TEST_DOSEMU_ROOT";
  if (!dosemuRootGiven) {
    environment.push_back("KORVACFG_TEST_DOSEMU_ROOT=/nonexistent/korvacfg-no-dosemu2");
  }
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    int out = open(outputPath.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  close(input[0]);
  signal(SIGPIPE, SIG_IGN);  // the program may end before it has taken every key
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t put = write(input[1], keys.data() + done, keys.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  close(input[1]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(500);
  }
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::string output;
  ReadFileBytes(outputPath, output);
  std::filesystem::remove(outputPath);
  run.screen = DecodeScreen(output);
  return run;
}

inline std::string DescribeRun(const ScriptedRun& run) {
  std::ostringstream text;
  text << (run.hung ? "hung, " : "")
       << (run.exited ? "exit " + std::to_string(run.code) : "signal " + std::to_string(run.signal))
       << "\n"
       << run.screen;
  return text.str();
}

// The files of a game and its door folder, by path under the scratch
// directory, without the program itself and without the empty lock files that
// copies of the program share (KORVACFG.LCK). A missing file is absent from it.
using FileSet = std::map<std::string, std::string>;

inline FileSet ReadTree(const std::string& root) {
  FileSet files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_directory()) {
      files[relative + "/"] = "";
      continue;
    }
    if (it->path().filename() == "korvacfg") continue;
    if (it->path().filename() == "KORVACFG.LCK" && it->file_size(error) == 0) continue;
    std::string bytes;
    ReadFileBytes(it->path().string(), bytes);
    files[relative] = bytes;
  }
  return files;
}

// Puts the tree back as `files` says, leaving the program where it is.
inline void RestoreTree(const std::string& root, const FileSet& files) {
  FileSet now = ReadTree(root);
  // Each run starts as the first did, without the lock files of earlier runs.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename() == "KORVACFG.LCK") std::filesystem::remove(it->path(), error);
  }
  for (const auto& [path, bytes] : now) {
    if (!files.count(path)) std::filesystem::remove_all(root + "/" + path);
  }
  for (const auto& [path, bytes] : files) {
    if (path.back() == '/') {
      std::filesystem::create_directories(root + "/" + path);
    } else if (!now.count(path) || now.at(path) != bytes) {
      WriteFileBytes(root + "/" + path, bytes);
    }
  }
}

// A name the program writes only for a moment: the removal's backup list, the
// settings written beside the old ones, the directory probe.
inline bool IsScratchName(const std::string& path) {
  auto ends = [&](std::string_view tail) {
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends(".BAK") || ends(".NEW") || ends(".TST");
}

// The counts the seam wrote: "all" and one per kind of operation.
inline std::map<std::string, long> ReadOpCounts(const std::string& path) {
  std::map<std::string, long> counts;
  std::string text;
  ReadFileBytes(path, text);
  std::istringstream lines(text);
  std::string kind;
  long count;
  while (lines >> kind >> count) counts[kind] = count;
  return counts;
}

inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A game in <scratch>/GAME and the door folder <scratch>/RESORT, made once by
// the fixture tool; the tests run KORVACFG on it many times, putting its files
// back in between.
class ReliabilityGame : public TestGame {
 public:
  bool Make(const std::vector<std::string>& options) const { return TestGame::Make(options); }
  std::string List(int planet) const { return "GAME/MAIL/IGM" + std::to_string(planet) + ".DAT"; }

  // From the main menu: install on the saved planet, or remove from it; then
  // past the closing pause and out with Q.
  std::string InstallKeys() const { return "i" + GameDir() + "\ry q"; }
  std::string RemovalKeys() const { return "u" + GameDir() + "\r\r q"; }

  ScriptedRun Run(const std::string& keys, const Environment& environment = {}) const {
    return RunScripted(DoorDir() + "/korvacfg", DoorDir(), keys, environment);
  }
  FileSet Files() const { return ReadTree(Root()); }
  void Restore(const FileSet& files) const { RestoreTree(Root(), files); }
};

}  // namespace e2e
