// A scratch directory per test, mapped as the DOS drives C: and D: and made
// current, so that DOS-layer tests never touch real system paths.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_paths.h"
#include "platform/io_result.h"

class TempDrive {
 public:
  TempDrive() {
    char pattern[] = "/tmp/korvacfg-test-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directory(root_ + "/c");
    std::filesystem::create_directory(root_ + "/d");
    old_dir_ = std::filesystem::current_path();
    std::string map = "C=" + root_ + "/c;D=" + root_ + "/d";
    setenv("KORVACFG_DRIVES", map.c_str(), 1);
    // No dosemu2 lock folders but the ones a test makes.
    setenv("KORVACFG_TEST_DOSEMU_ROOT", root_.c_str(), 1);
    std::filesystem::current_path(root_ + "/c");
    LoadDriveMap();
    LastIoResult();
  }
  ~TempDrive() {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(root_);
    unsetenv("KORVACFG_DRIVES");
    unsetenv("KORVACFG_TEST_DOSEMU_ROOT");
    LoadDriveMap();
    LastIoResult();
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // Host path of a path relative to drive C: ("game/PLANETS.DAT").
  std::string C(const std::string& relative = "") const { return root_ + "/c/" + relative; }
  std::string D(const std::string& relative = "") const { return root_ + "/d/" + relative; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::filesystem::path old_dir_;
};

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool HostFileExists(const std::string& path) {
  return std::filesystem::exists(path);
}
