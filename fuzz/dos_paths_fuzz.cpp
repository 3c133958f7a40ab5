// The DOS path resolver on any string, with the drives C:, D: and Z: mapped to
// directories of a scratch tree. Checks: the answer is 15 exactly for a drive
// letter that is no drive; otherwise the host path lies in the drive's
// directory, with no "." or ".." left in it (a ".." at a drive's root stays
// there), and the DOS form of that host path leads back to it.
//
// The first input byte picks the directory the process starts in; the rest, in
// 255-byte strings, are the DOS paths.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos_paths.h"

namespace {

struct ScratchTree {
  std::string root;
  std::string fuzzerDir;  // where the fuzzer was started, for its relative paths
  std::vector<std::string> startDirs;
};

ScratchTree gTree;

void RemoveScratchTree() {
  std::error_code ignored;
  std::filesystem::remove_all(gTree.root, ignored);
}

// Names that differ only in case, so that matching has choices to make.
void MakeScratchTree() {
  char pattern[] = "/tmp/korvacfg-fuzz-paths-XXXXXX";
  const char* made = mkdtemp(pattern);
  FUZZ_CHECK(made != nullptr);
  gTree.root = std::filesystem::canonical(made).string();
  gTree.fuzzerDir = std::filesystem::current_path().string();
  for (const char* dir :
       {"c/GAME/MAIL", "c/game/mail", "c/Doors/Resort", "c/x y", "d/SRV/Vast", "z/usr/bin"}) {
    std::filesystem::create_directories(gTree.root + "/" + dir);
  }
  for (const char* dir : {"c", "c/GAME/MAIL", "c/Doors", "d/SRV", "z/usr/bin", ""}) {
    gTree.startDirs.push_back(gTree.root + "/" + dir);
  }
  const std::string map = "C=" + gTree.root + "/c;D=" + gTree.root + "/d;Z=" + gTree.root + "/z";
  setenv("KORVACFG_DRIVES", map.c_str(), 1);
  atexit(RemoveScratchTree);
}

std::vector<std::string> HostParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void CheckInsideDrive(const std::string& host, int drive) {
  const std::string root = DriveRoot(drive);
  FUZZ_CHECK(!root.empty());
  if (host == root) return;
  FUZZ_CHECK(host.size() > root.size() + 1);
  FUZZ_CHECK(host.compare(0, root.size(), root) == 0);
  FUZZ_CHECK(host[root.size()] == '/');
  for (const std::string& part : HostParts(std::string_view(host).substr(root.size() + 1))) {
    FUZZ_CHECK(!part.empty());
    FUZZ_CHECK(part != "." && part != "..");
    FUZZ_CHECK(part.find('\0') == std::string::npos);
  }
}

int DriveLetterIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

void CheckPath(const Str& dosPath) {
  std::string_view text = dosPath.view();
  text = text.substr(0, text.find('\0'));
  const bool namesDrive = text.size() >= 2 && text[1] == ':';
  const int drive = namesDrive ? DriveLetterIndex(text[0]) : CurrentDrive();

  std::string host;
  const int code = ResolveDosPath(dosPath, host);
  if (drive < 0 || !DriveExists(drive)) {
    FUZZ_CHECK(code == 15);
    return;
  }
  FUZZ_CHECK(code == 0);
  CheckInsideDrive(host, drive);

  const Str back = HostToDosPathOnDrive(host, drive);
  if (back.size() < Str::kMaxLength) {
    std::string again;
    FUZZ_CHECK(ResolveDosPath(back, again) == 0);
    FUZZ_CHECK(again == host);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratchTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& start = gTree.startDirs[data[0] % gTree.startDirs.size()];
  FUZZ_CHECK(chdir(start.c_str()) == 0);
  LoadDriveMap();
  for (const Str& path : FuzzChunks(FuzzBytes(data + 1, size - 1))) CheckPath(path);
  FUZZ_CHECK(chdir(gTree.fuzzerDir.c_str()) == 0);
  return 0;
}
