#include "platform/dos_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/held_folders.h"

namespace {

// The drives: private to this file (DriveRoot, CurrentDrive and DriveHostDir
// answer for them).
struct DosPathState {
  bool loaded = false;
  // Host directory of each drive, without a trailing slash except for "/";
  // empty: no such drive.
  std::string driveRoot[kDriveCount];
  // Host current directory of each drive that is not current; empty: its root.
  // The current drive's current directory is the process's.
  std::string driveDir[kDriveCount];
  int currentDrive = 2;
};

DosPathState gDosPaths;

constexpr int kDriveC = 2;
constexpr int kDriveZ = 25;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

// "/a//b/" -> "/a/b"; the physical path where it exists, so that it compares
// with what getcwd reports.
std::string NormalHostDir(const std::string& path) {
  std::string real;
  if (dos_host::RealPath(path, real)) return real;
  return JoinHostPath("/", SplitHostPath(path));
}

// How many leading components of `path` lie in `root`, or -1 when it is outside.
int DepthUnder(const std::vector<std::string>& root, const std::vector<std::string>& path) {
  if (root.size() > path.size()) return -1;
  if (!std::equal(root.begin(), root.end(), path.begin())) return -1;
  return static_cast<int>(root.size());
}

// The drive whose directory holds `hostPath` most closely (the lowest letter on
// a tie), or -1.
int DriveOfHostPath(const std::string& hostPath, std::vector<std::string>& rest) {
  std::vector<std::string> parts = SplitHostPath(hostPath);
  int best = -1, bestDepth = -1;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (gDosPaths.driveRoot[drive].empty()) continue;
    int depth = DepthUnder(SplitHostPath(gDosPaths.driveRoot[drive]), parts);
    if (depth > bestDepth) best = drive, bestDepth = depth;
  }
  if (best >= 0) rest.assign(parts.begin() + bestDepth, parts.end());
  return best;
}

void EnsureLoaded() {
  if (!gDosPaths.loaded) LoadDriveMap();
}

std::string ProcessDir() {
  std::string dir;
  int error;
  if (!dos_host::CurrentDirectory(dir, &error)) return "/";
  return dir;
}

// ---- UTF-8 ----------------------------------------------------------------

// One character from `text` at `i` (moved on); a broken sequence gives 0xFFFD.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The host name in `dir` that stands for `name`: the exact one, else the first
// that differs only in letter case; empty when there is none. The folder is
// walked to and listed by its handle (platform/held_folders.h).
std::string MatchName(const std::string& dir, const std::string& name) {
  return MatchNameInFolder(dir, name);
}

}  // namespace

std::string DosNameToHost(std::string_view dosName) {
  std::string out;
  for (char c : dosName) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendCp437AsUtf8(byte, out);
    }
  }
  return out;
}

Str HostNameToDos(std::string_view hostName) {
  std::string out;
  for (std::size_t i = 0; i < hostName.size();) {
    int byte = UnicodeToCp437(NextUtf8(hostName, i));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return Str(out);
}

DosFormFault DosFormFaultOf(const Str& dosForm) {
  if (dosForm.Contains("?")) return DosFormFault::kNotCp437;
  if (dosForm.size() >= Str::kMaxLength) return DosFormFault::kTooLong;
  return DosFormFault::kNone;
}

namespace {

constexpr const char* kDriveMapVariable = "KORVACFG_DRIVES";

// Why the walk to a drive's folder is refused by the link rules (a link of
// one account leading to another's files on the way), or empty.
std::string LinkRuleFault(const std::string& folder) {
  if (CheckFolderWalk(folder) == 0) return "";
  const WalkRefusal& refusal = LastWalkRefusal();
  if (refusal.hostPath.empty()) return "";
  return "\"" + folder + "\" passes \"" + refusal.hostPath + "\": " + refusal.reason;
}

// Why one entry of a drive map breaks the rule; empty when it keeps it. The
// folder must exist at the start: a drive whose folder is missing would take
// every path on it to nowhere, and the entries written with it to a drive the
// game does not have.
std::string EntryFault(std::string_view entry, const std::string (&roots)[kDriveCount],
                       int& drive) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return "no \"=\" between the drive letter and the folder";
  drive = equals == 1 ? DriveIndex(entry[0]) : -1;
  if (drive < 0) return "no drive letter A to Z before \"=\"";
  const std::string folder(entry.substr(2));
  if (folder.empty()) return "no folder after \"=\"";
  if (folder[0] != '/') return "\"" + folder + "\" is not an absolute path";
  struct stat info;
  int error = 0;
  if (dos_host::PathStatus(folder, &info, &error) != 0) {
    return "\"" + folder + "\" " +
           (error == ENOENT || error == ENOTDIR
                ? std::string("does not exist")
                : "cannot be reached: " + std::string(std::strerror(error)));
  }
  if (!S_ISDIR(info.st_mode)) return "\"" + folder + "\" is not a folder";
  if (std::string refused = LinkRuleFault(folder); !refused.empty()) return refused;
  if (!roots[drive].empty()) {
    return std::string("drive ") + static_cast<char>('A' + drive) + ": is given twice";
  }
  return "";
}

}  // namespace

bool ParseDriveMap(std::string_view map, std::string (&roots)[kDriveCount], DriveMapFault& fault) {
  fault = DriveMapFault{};
  for (std::size_t start = 0; start <= map.size();) {
    std::size_t end = map.find(';', start);
    if (end == std::string_view::npos) end = map.size();
    const std::string_view entry = map.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    int drive = -1;
    std::string reason = EntryFault(entry, roots, drive);
    if (reason.empty()) {
      roots[drive] = NormalHostDir(std::string(entry.substr(2)));
    } else if (fault.entry.empty()) {
      fault = {std::string(entry), std::move(reason)};
    }
  }
  return fault.entry.empty();
}

std::string DriveMapProblem() {
  const char* map = std::getenv(kDriveMapVariable);
  if (map == nullptr) return "";
  std::string roots[kDriveCount];
  DriveMapFault fault;
  if (ParseDriveMap(map, roots, fault)) return "";
  return std::string(kDriveMapVariable) + ": bad entry \"" + fault.entry + "\": " + fault.reason +
         ". Each entry must be LETTER=/absolute/existing/folder, entries separated by \";\"" +
         " (for example C=/home/bbs/dos;D=/srv/doors).";
}

void LoadDriveMap() {
  DosPathState fresh;
  fresh.loaded = true;
  if (const char* map = std::getenv(kDriveMapVariable)) {
    DriveMapFault ignored;
    ParseDriveMap(map, fresh.driveRoot, ignored);
  }
  // Unless mapped elsewhere, C: and Z: are both the host root.
  for (int drive : {kDriveC, kDriveZ}) {
    if (fresh.driveRoot[drive].empty()) fresh.driveRoot[drive].assign(1, '/');
  }
  gDosPaths = fresh;
  std::vector<std::string> rest;
  int drive = DriveOfHostPath(ProcessDir(), rest);
  gDosPaths.currentDrive = drive >= 0 ? drive : kDriveC;
}

int CurrentDrive() {
  EnsureLoaded();
  return gDosPaths.currentDrive;
}

std::string DriveRoot(int drive) {
  EnsureLoaded();
  return drive >= 0 && drive < kDriveCount ? gDosPaths.driveRoot[drive] : std::string();
}

bool DriveExists(int drive) {
  EnsureLoaded();
  return drive >= 0 && drive < kDriveCount && !gDosPaths.driveRoot[drive].empty();
}

std::string DriveHostDir(int drive) {
  EnsureLoaded();
  if (!DriveExists(drive)) return "/";
  const std::string& root = gDosPaths.driveRoot[drive];
  std::string dir = drive == gDosPaths.currentDrive ? ProcessDir() : gDosPaths.driveDir[drive];
  // A directory outside the drive (left there from outside the program) counts
  // as the drive's root.
  if (dir.empty() || DepthUnder(SplitHostPath(root), SplitHostPath(dir)) < 0) return root;
  return dir;
}

int SelectDrive(int drive) {
  if (!DriveExists(drive)) return kDosInvalidDrive;
  if (drive == gDosPaths.currentDrive) return 0;
  gDosPaths.driveDir[gDosPaths.currentDrive] = ProcessDir();
  // Entered by a held handle of the folder, as every folder is walked.
  FolderStep step;
  const HeldFolder* folder;
  int error;
  if (HoldFolder(DriveHostDir(drive), folder) != 0 ||
      dos_host::ChangeDirectoryTo(folder->fd, &error) != 0) {
    if (HoldFolder(gDosPaths.driveRoot[drive], folder) == 0) {
      dos_host::ChangeDirectoryTo(folder->fd, &error);
    }
  }
  gDosPaths.currentDrive = drive;
  return 0;
}

namespace {

// The names below the drive's root where a DOS path without a leading
// separator starts: those of the drive's current directory.
std::vector<std::string> StartingNames(std::string_view path, int drive) {
  if (!path.empty() && IsSeparator(path[0])) return {};
  const std::vector<std::string> all = SplitHostPath(DriveHostDir(drive));
  const std::size_t rootDepth = SplitHostPath(gDosPaths.driveRoot[drive]).size();
  return std::vector<std::string>(all.begin() + static_cast<long>(rootDepth), all.end());
}

// Applies the names of a DOS path to `names`: "." stays, ".." goes up (never
// above the drive's root), any other name goes down, as a host name.
void WalkNames(std::string_view path, std::vector<std::string>& names) {
  std::string name;
  auto takeName = [&] {
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(DosNameToHost(name));
    }
    name.clear();
  };
  for (char c : path) {
    if (IsSeparator(c)) {
      takeName();
    } else {
      name += c;
    }
  }
  takeName();
}

// The host path of `names` below `root`, each name in its host letter case
// where it exists, as given from the first one that does not.
std::string InHostCase(const std::string& root, std::vector<std::string>& names) {
  std::string current = root;
  bool exists = true;
  for (std::string& name : names) {
    if (exists) {
      std::string match = MatchName(current, name);
      if (match.empty()) {
        exists = false;
      } else {
        name = match;
      }
    }
    current = JoinHostPath(current, {name});
  }
  return current;
}

}  // namespace

int ResolveDosPath(const Str& dosPath, std::string& hostPath) {
  EnsureLoaded();
  std::string_view path = dosPath.view();
  path = path.substr(0, path.find('\0'));  // DOS names end at a zero byte
  int drive = gDosPaths.currentDrive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = DriveIndex(path[0]);
    if (!DriveExists(drive)) return kDosInvalidDrive;
    path.remove_prefix(2);
  }
  std::vector<std::string> names = StartingNames(path, drive);
  WalkNames(path, names);
  hostPath = InHostCase(gDosPaths.driveRoot[drive], names);
  return 0;
}

namespace {

Str DosForm(int drive, const std::vector<std::string>& rest) {
  std::string dos;
  dos += static_cast<char>('A' + drive);
  dos += ":\\";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) dos += '\\';
    dos += HostNameToDos(rest[i]).view();
  }
  return Str(dos);
}

}  // namespace

Str HostToDosPath(const std::string& hostPath) {
  EnsureLoaded();
  std::vector<std::string> rest;
  int drive = DriveOfHostPath(hostPath, rest);
  if (drive < 0) return DosForm(kDriveZ, SplitHostPath(hostPath));
  return DosForm(drive, rest);
}

Str HostToDosPathOnDrive(const std::string& hostPath, int drive) {
  if (!DriveExists(drive)) return HostToDosPath(hostPath);
  std::vector<std::string> root = SplitHostPath(gDosPaths.driveRoot[drive]);
  std::vector<std::string> parts = SplitHostPath(hostPath);
  if (DepthUnder(root, parts) < 0) return DosForm(drive, {});
  return DosForm(
      drive, std::vector<std::string>(parts.begin() + static_cast<long>(root.size()), parts.end()));
}

int DriveOfDosPath(const Str& dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    int drive = DriveIndex(dosPath[0]);
    return DriveExists(drive) ? drive : -1;
  }
  return CurrentDrive();
}

namespace {

// The host folder a Linux path names, each name matched as DOS names are;
// empty when some name along it does not exist or it is no folder.
std::string ExistingLinuxFolder(std::string_view path) {
  std::vector<std::string> parts;
  WalkNames(path, parts);
  std::string folder = "/";
  for (const std::string& part : parts) {
    const std::string match = MatchName(folder, part);
    if (match.empty()) return "";
    folder = JoinHostPath(folder, {match});
  }
  if (CheckFolderWalk(folder) != 0) return "";
  return NormalHostDir(folder);
}

}  // namespace

Str LinuxDirAsDosPath(const Str& path) {
  EnsureLoaded();
  std::string_view text = path.view();
  text = text.substr(0, text.find('\0'));
  if (text.empty() || text[0] != '/') return path;
  const std::string folder = ExistingLinuxFolder(text);
  if (folder.empty()) return path;
  std::string dosReading;
  if (ResolveDosPath(path, dosReading) == 0 && NormalHostDir(dosReading) == folder) return path;
  std::vector<std::string> rest;
  const int drive = DriveOfHostPath(folder, rest);
  if (drive < 0) return path;
  std::string form;
  form += static_cast<char>('A' + drive);
  form += ":\\";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) form += '\\';
    form += HostNameToDos(rest[i]).view();
  }
  if (form.size() >= Str::kMaxLength || DosFormFaultOf(Str(form)) != DosFormFault::kNone) {
    return path;
  }
  return Str(form);
}

FolderNames ListDosFolder(const Str& folder) {
  FolderNames listing;
  std::string hostPath;
  if (ResolveDosPath(folder, hostPath) != 0) return listing;
  FolderStep step;
  const HeldFolder* held;
  if (HoldFolder(hostPath, held) != 0 || EnterFolder(*held) != 0) return listing;
  listing.read = dos_host::ListDirectoryAt(held->fd, listing.names);
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

Str MatchInFolder(const FolderNames& folder, const Str& dosName) {
  const std::string name = DosNameToHost(dosName.view());
  if (std::binary_search(folder.names.begin(), folder.names.end(), name)) return dosName;
  for (const std::string& candidate : folder.names) {
    if (SameIgnoringCase(candidate, name)) return HostNameToDos(candidate);
  }
  return Str();
}
