/*
 * Sets up a scratch game, then runs three commands on each of two huge lists, one row per run.
 * Each run is a traced child whose exit code and peak memory are collected as it ends. A nonzero
 * exit code there is only recorded, but a failed setup or list stops everything with an error.
 */
#include "tools/bench/list_memory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tools/bench/peak_memory.h"

namespace {

// Runs the program quietly in `folder`: its exit code and its peak resident
// set (FollowToExit).
ListMemoryRow RunMeasured(const std::string& what, const std::string& program,
                          const std::vector<std::string>& arguments, const std::string& folder) {
  ListMemoryRow row;
  row.what = what;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers aim into argv's own strings, so argv must not change after this loop; execv needs
  // the closing null.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Makes the exec below stop the child with SIGTRAP, the first stop FollowToExit waits for.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  const TracedExit end = FollowToExit(pid);
  row.peakKb = end.peakKb;
  // After a failed fork the status is still 0, which would read as exit code 0, so pid is checked
  // too; a run killed by a signal keeps -1.
  if (pid > 0 && WIFEXITED(end.status)) row.exitCode = WEXITSTATUS(end.status);
  return row;
}

bool MakeSparseList(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (fd < 0) return false;
  // Extends the empty file to 1,073,741,824 bytes as a hole: it reads as zeros, so no line end,
  // and takes almost no disk space.
  bool made = ftruncate(fd, 1L << 30) == 0;
  close(fd);
  return made;
}

// A million lines of 100 bytes, written a block at a time.
bool MakeHundredMegabyteList(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (fd < 0) return false;
  // 6 + 90 + 4 bytes make 100; 1000 lines make a block of 100,000 bytes, and 1000 blocks make
  // 100,000,000.
  const std::string line = "OTHER|" + std::string(90, 'x') + " *\r\n";
  std::string block;
  for (int i = 0; i < 1000; ++i) block += line;
  bool made = true;
  for (int i = 0; i < 1000 && made; ++i) {
    made = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  close(fd);
  return made;
}

}  // namespace

ListMemory MeasureListMemory(const std::string& korvacfg, const std::string& makeDemoGame) {
  ListMemory result;
  char pattern[] = "/tmp/korvacfg-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    result.error = "no scratch folder";
    return result;
  }
  const std::string root = pattern;
  const std::string game = root + "/GAME", door = root + "/RESORT";
  if (RunMeasured("", makeDemoGame,
                  {"--game", game, "--door", door, "--korvacfg", korvacfg, "--no-settings"}, root)
          .exitCode != 0) {
    result.error = "make_demo_game failed";
    std::filesystem::remove_all(root);
    return result;
  }
  const std::string list = game + "/MAIL/IGM1.DAT";
  const std::string program = door + "/korvacfg";
  struct Kind {
    const char* name;
    bool (*make)(const std::string&);
  };
  for (const Kind& kind : {Kind{"sparse 1 GiB, no line end", MakeSparseList},
                           Kind{"100 MB, a million lines", MakeHundredMegabyteList}}) {
    for (const char* command : {"status", "uninstall", "install"}) {
      // Made afresh for each command, so that none starts from a list the one before it changed.
      if (!kind.make(list)) {
        result.error = "the list could not be made";
        std::filesystem::remove_all(root);
        return result;
      }
      std::vector<std::string> arguments = {command, "--game", game};
      if (std::string(command) != "status") arguments.insert(arguments.end(), {"--planet", "1"});
      result.rows.push_back(
          RunMeasured(std::string(kind.name) + ", " + command, program, arguments, door));
    }
  }
  std::filesystem::remove_all(root);
  result.ok = true;
  return result;
}
