/*
 * Finds the running processes that have the game folder or files in it open, or work in it, and
 * tells which DOS emulator each one is. ScanGameProcesses lists the pids first, then looks at each
 * in turn: owner, open files and working folder, and only for those that touch the game the
 * command line, program and mount namespace. The emulator is judged last, since that needs the
 * program and arguments. Processes may end at any point of the walk, so a failed read is an
 * ordinary outcome. HolderUids, EmulatorName and SharesNothing work on the finished result alone.
 */
#include "platform/game_processes.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/mount_table.h"

namespace {

// Empty means the link could not be read or may have been cut: readlink adds no ending NUL and
// reports no truncation, so a result that fills the buffer is refused.
std::string ReadLinkText(const std::string& path) {
  char target[4096];
  ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return "";
  return std::string(target, static_cast<std::size_t>(length));
}

// Reads to the end of the stream instead of asking for a size, because files under proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Empty arguments in the middle are kept, so that an option and its value stay neighbours: "a",
// NUL, NUL, "b", NUL gives "a", "" and "b". The final NUL adds no extra part.
std::vector<std::string> SplitAtNul(const std::string& all) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The carriage return is trimmed too, so lines of a file with DOS line ends compare equal.
std::string Trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

// The real uid from the "Uid:" line of <pid>/status; false when unreadable.
bool RealUid(const std::string& processDir, unsigned& uid) {
  std::ifstream in(processDir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    // The line holds the real, effective, saved and file-system uids in that order, so the first
    // number is the real one.
    return static_cast<bool>(fields >> uid);
  }
  return false;
}

// A path's place under the game folder: "" for the folder itself, "MAIL/IGM1.DAT"
// ...; false when it lies outside.
bool UnderGame(const std::string& path, const std::string& gameDir, std::string& relative) {
  // The comparison is by text alone, so gameDir has to be spelled as the kernel spells paths in
  // the proc links: absolute and with links resolved.
  std::string dir = gameDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (path == dir) {
    relative.clear();
    return true;
  }
  // The closing slash keeps a neighbour out: with /g/LORD as the game folder, /g/LORD2/X does not
  // match. The root already ends in a slash and must not get a second one.
  std::string prefix = dir == "/" ? dir : dir + "/";
  if (path.rfind(prefix, 0) != 0) return false;
  relative = path.substr(prefix.size());
  return true;
}

// A process may have one file open on several descriptors; it is listed once.
void NoteHeld(GameProcess& process, const std::string& what) {
  if (std::find(process.heldPaths.begin(), process.heldPaths.end(), what) ==
      process.heldPaths.end()) {
    process.heldPaths.push_back(what);
  }
}

// The game's files among the open files of a process; false when they cannot
// be looked at (another account's process, as an ordinary user).
bool ReadHeldPaths(const std::string& processDir, const std::string& gameDir,
                   GameProcess& process) {
  DIR* fds = opendir((processDir + "/fd").c_str());
  // An ended process counts as looked at, with nothing held, so the scan drops it. Any other error
  // makes it one of the unseen.
  if (fds == nullptr) return errno == ENOENT;  // ENOENT: it has ended
  while (dirent* item = readdir(fds)) {
    if (!std::isdigit(static_cast<unsigned char>(item->d_name[0]))) continue;
    std::string target = ReadLinkText(processDir + "/fd/" + item->d_name);
    // The kernel adds this to the link text of a file that was removed while open. Cutting it lets
    // /g/A.DAT (deleted) still count as A.DAT, which the process goes on holding.
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
      target.resize(target.size() - deleted.size());
    }
    std::string relative;
    if (UnderGame(target, gameDir, relative)) {
      NoteHeld(process, relative.empty() ? "the game folder" : relative);
    }
  }
  closedir(fds);
  // Descriptors come in no useful order; sorting makes the list the same for the same set of
  // files.
  std::sort(process.heldPaths.begin(), process.heldPaths.end());
  std::string relative;
  std::string cwd = ReadLinkText(processDir + "/cwd");
  process.worksInGame = UnderGame(cwd, gameDir, relative);
  return true;
}

// Whether the file holds `marker`, read in pieces so that a program of many
// megabytes costs little memory.
bool FileContains(const std::string& path, std::string_view marker) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string window;
  char piece[65536];
  // The last piece is usually short, which makes read report failure though bytes arrived; gcount
  // lets that tail be searched too.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    window.append(piece, static_cast<std::size_t>(in.gcount()));
    if (window.find(marker) != std::string::npos) return true;
    // The last marker.size() bytes are carried over, so a marker split between two pieces is still
    // found: of the 14 bytes of "dosbox-staging", 5 may end one piece and 9 begin the next.
    window.erase(0, window.size() > marker.size() ? window.size() - marker.size() : 0);
  }
  return false;
}

// Any other text, an empty value included, counts as on.
bool IsFalse(const std::string& value) {
  std::string v = Lower(value);
  return v == "false" || v == "0" || v == "off" || v == "no";
}

// DOSBox-X: `-conf FILE` (relative to its own folder) and `-set "dos share=..."`
// on its command line, in order, the last one counting.
bool ShareTurnedOff(const std::string& processDir, const std::vector<std::string>& arguments) {
  bool off = false;
  // Starts past the program's name and stops one short of the end, so an option always has a value
  // after it.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    std::string option = Lower(arguments[i]);
    const std::string& value = arguments[i + 1];
    if (option == "-conf" || option == "--conf") {
      // A relative name is resolved through the process's own cwd link, since our working folder
      // may be another one.
      std::string path = value.empty() || value[0] == '/' ? value : processDir + "/cwd/" + value;
      ShareSetting setting = ShareSettingOf(ReadWhole(path));
      // A file that does not mention the setting, or cannot be read, leaves the earlier answer
      // standing.
      if (setting != ShareSetting::kNotSet) off = setting == ShareSetting::kOff;
    } else if (option == "-set" || option == "--set") {
      std::string setting = Lower(value);
      std::size_t equals = setting.find('=');
      if (equals == std::string::npos) continue;
      std::string name = Trim(std::string_view(setting).substr(0, equals));
      // For "dos share=false" the equals sign is at 9, the name is "dos share" and the value
      // "false", so sharing is off; a later option can turn it on again.
      if (name == "share" || name == "dos share") off = IsFalse(Trim(setting.substr(equals + 1)));
    }
  }
  return off;
}

void IdentifyEmulator(const std::string& processDir, GameProcess& process) {
  // The program file's name is tried first, then the name it was started under; the first one
  // known decides.
  std::string names[] = {BaseName(process.program),
                         process.arguments.empty() ? "" : BaseName(process.arguments[0])};
  for (const std::string& name : names) {
    if (name == "dosemu2.bin" || name == "dosemu.bin" || name == "dosemu" || name == "dosemu2") {
      process.emulator = EmulatorKind::kDosemu2;
    } else if (name == "dosbox-x") {
      process.emulator = EmulatorKind::kDosboxX;
      process.shareOff = ShareTurnedOff(processDir, process.arguments);
    } else if (name == "dosbox-staging") {
      process.emulator = EmulatorKind::kDosboxStaging;
    } else if (name == "dosbox") {
      // DOSBox Staging's program has the same name; its text says which it is.
      std::string file = processDir + "/exe";
      // Read through the exe link, which leads to the running program even when its path has since
      // been replaced. If it cannot be read, the plain kind is kept with no release.
      if (FileContains(file, "dosbox-staging")) {
        process.emulator = EmulatorKind::kDosboxStaging;
      } else {
        process.emulator = EmulatorKind::kDosbox;
        if (FileContains(file, "DOSBox 0.74")) process.release = "0.74";
      }
    }
    if (process.emulator != EmulatorKind::kNone) return;
  }
}

}  // namespace

ShareSetting ShareSettingOf(const std::string& confText) {
  ShareSetting setting = ShareSetting::kNotSet;
  bool inDos = false;
  std::istringstream lines(confText);
  std::string line;
  while (std::getline(lines, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text[0] == '[') {
      // A section heading switches this on or off, so a "share" key under another section is
      // ignored. Within [dos] the last such line wins.
      inDos = Lower(text) == "[dos]";
      continue;
    }
    std::size_t equals = text.find('=');
    if (!inDos || equals == std::string::npos) continue;
    if (Lower(Trim(std::string_view(text).substr(0, equals))) != "share") continue;
    setting = IsFalse(Trim(std::string_view(text).substr(equals + 1))) ? ShareSetting::kOff
                                                                       : ShareSetting::kOn;
  }
  return setting;
}

namespace {

// The hidepid= of the proc mount that the process list comes from.
std::string HidePid(const std::string& proc) {
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* mount = MountHolding(table, proc);
  // Without a proc mount there is no such option to read, and the answer is empty, as it is when
  // the option is not set.
  if (mount == nullptr || mount->fsType != "proc") return "";
  std::string value = MountOptionValue(mount->superOptions, "hidepid");
  return value.empty() ? MountOptionValue(mount->mountOptions, "hidepid") : value;
}

}  // namespace

GameProcessScan ScanGameProcesses(const std::string& hostGameDir) {
  GameProcessScan scan;
  std::string proc = ProcFolder();
  scan.hidepid = HidePid(proc);
  DIR* dir = opendir(proc.c_str());
  if (dir == nullptr) return scan;
  // Lets a caller tell "no process holds the game" from "the process list could not be opened".
  scan.procSeen = true;
  std::vector<int> pids;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    int pid = std::stoi(name);
    // This program may have the game's files open itself and must not be reported as another
    // holder.
    if (pid != getpid()) pids.push_back(pid);
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  std::string ourNamespace = ReadLinkText(proc + "/self/ns/mnt");
  for (int pid : pids) {
    std::string processDir = proc + "/" + std::to_string(pid);
    GameProcess process;
    process.pid = pid;
    if (!RealUid(processDir, process.uid)) continue;  // it has ended
    if (!ReadHeldPaths(processDir, hostGameDir, process)) {
      // One entry per process, so an account with several unseen processes appears several times.
      scan.unseenUids.push_back(process.uid);
      continue;
    }
    // The remaining reads, which may search a whole program file, are made only for processes that
    // touch the game.
    if (process.heldPaths.empty() && !process.worksInGame) continue;
    process.arguments = SplitAtNul(ReadWhole(processDir + "/cmdline"));
    process.program = ReadLinkText(processDir + "/exe");
    // The exe link can be unreadable where the command line is not; its first argument then stands
    // in as the program.
    if (process.program.empty() && !process.arguments.empty()) {
      process.program = process.arguments[0];
    }
    IdentifyEmulator(processDir, process);
    std::string theirNamespace = ReadLinkText(processDir + "/ns/mnt");
    // Namespaces are the same when their link texts are equal. If either text is missing,
    // otherMountNamespace stays false, so that false means "same" only when namespaceKnown is
    // true.
    process.namespaceKnown = !theirNamespace.empty() && !ourNamespace.empty();
    process.otherMountNamespace = process.namespaceKnown && theirNamespace != ourNamespace;
    scan.holders.push_back(std::move(process));
  }
  return scan;
}

std::vector<unsigned> HolderUids(const GameProcessScan& scan) {
  std::vector<unsigned> uids;
  for (const GameProcess& process : scan.holders) uids.push_back(process.uid);
  // unique removes only neighbouring duplicates, so the sort has to come first: 1000, 0, 1000
  // becomes 0, 1000.
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

std::string EmulatorName(const GameProcess& process) {
  switch (process.emulator) {
    case EmulatorKind::kDosemu2:
      return "dosemu2";
    case EmulatorKind::kDosboxX:
      return "DOSBox-X";
    case EmulatorKind::kDosbox:
      return process.release.empty() ? "DOSBox" : "DOSBox " + process.release;
    case EmulatorKind::kDosboxStaging:
      return "DOSBox Staging";
    case EmulatorKind::kNone:
      break;
  }
  return "";
}

// False for a process of kind kNone only means that no emulator was recognised, not that its opens
// are known to be shared.
bool SharesNothing(const GameProcess& process) {
  return process.emulator == EmulatorKind::kDosbox ||
         process.emulator == EmulatorKind::kDosboxStaging ||
         (process.emulator == EmulatorKind::kDosboxX && process.shareOff);
}
