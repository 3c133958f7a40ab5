// A folder laid out as /proc, for KORVACFG_TEST_PROC: processes with the
// programs, arguments, users, open files and mount namespaces a test gives them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct FakeProcess {
  int pid = 0;
  unsigned uid = 1000;
  std::string exe;                       // the target of <pid>/exe ("" for none)
  std::vector<std::string> argv{};       // <pid>/cmdline
  std::vector<std::string> openFiles{};  // targets of <pid>/fd/3, 4, ...
  std::string cwd = "/";
  std::string mountNamespace = "mnt:[4026531840]";
  bool fdsHidden = false;  // <pid>/fd cannot be listed, as another account's
};

class FakeProc {
 public:
  explicit FakeProc(const std::string& root) : root_(root) {
    std::filesystem::create_directories(root_ + "/self/ns");
    std::filesystem::create_symlink("mnt:[4026531840]", root_ + "/self/ns/mnt");
  }

  void Add(const FakeProcess& process) {
    std::string dir = root_ + "/" + std::to_string(process.pid);
    std::filesystem::create_directories(dir + "/ns");
    std::ofstream(dir + "/status") << "Name:\tx\nUid:\t" << process.uid << "\t" << process.uid
                                   << "\t" << process.uid << "\t" << process.uid << "\n";
    std::ofstream cmdline(dir + "/cmdline", std::ios::binary);
    for (const std::string& argument : process.argv) cmdline << argument << '\0';
    if (!process.exe.empty()) std::filesystem::create_symlink(process.exe, dir + "/exe");
    std::filesystem::create_symlink(process.cwd, dir + "/cwd");
    std::filesystem::create_symlink(process.mountNamespace, dir + "/ns/mnt");
    if (process.fdsHidden) {
      std::ofstream(dir + "/fd") << "";  // not a folder: it cannot be listed
      return;
    }
    std::filesystem::create_directories(dir + "/fd");
    int fd = 3;
    for (const std::string& target : process.openFiles) {
      std::filesystem::create_symlink(target, dir + "/fd/" + std::to_string(fd++));
    }
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};
