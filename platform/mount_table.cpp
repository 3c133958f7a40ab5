/*
 * Turns the mount table into entries, picks the one that holds a path and looks up single options
 * in its comma-separated lists. For mounts served by a user process it searches the command lines
 * under the proc folder for one that names the mount point. The GlusterFS view builds on that
 * search, falls back to the command line the mount itself offers, and then lists the active graph.
 * What cannot be opened gives an empty result instead of an error.
 */
#include "platform/mount_table.h"

#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string MountInfoPath() {
#ifdef KORVACFG_TEST_SEAMS
  // A variable that is set but empty counts as not set.
  if (const char* path = std::getenv("KORVACFG_TEST_MOUNTINFO"); path != nullptr && *path) {
    return path;
  }
#endif
  return "/proc/self/mountinfo";
}

// mountinfo writes space, tab, newline and backslash as \ and three octal digits.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All three digits must lie inside the text; a backslash without them is copied as it stands.
    // For \040 the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
    bool octal = text[i] == '\\' && i + 3 < text.size();
    for (std::size_t k = 1; octal && k <= 3; ++k) {
      if (text[i + k] < '0' || text[i + k] > '7') octal = false;
    }
    if (octal) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The views point into the caller's line, which must outlive them. Runs of spaces give no empty
// fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Whether `dir` is `path` or a folder above it.
bool Holds(const std::string& dir, const std::string& path) {
  // The root needs its own case: the test below would look for a slash at index 1, and "/srv" has
  // an s there.
  if (dir == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must end a path part: "/mnt/a" holds "/mnt/a/b" but not
  // "/mnt/ab".
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

bool ParseMountInfoLine(std::string_view line, MountEntry& entry) {
  // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 9) return false;
  // The optional fields begin at index 6 and may be none or several, so the type and source can
  // only be found from the dash that closes them.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // Nine fields do not prove that a dash came, or that two fields follow it. Up to here `entry` is
  // untouched, so a refused line leaves it as it was.
  if (dash + 2 >= fields.size()) return false;
  entry.mountPoint = Unescape(fields[4]);
  entry.mountOptions = std::string(fields[5]);
  entry.fsType = std::string(fields[dash + 1]);
  entry.source = Unescape(fields[dash + 2]);
  entry.superOptions = dash + 3 < fields.size() ? std::string(fields[dash + 3]) : "";
  return true;
}

// Keeps the order of the file, on which MountHolding relies for ties; lines that do not parse are
// left out.
std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> table;
  std::ifstream in(MountInfoPath());
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    if (ParseMountInfoLine(line, entry)) table.push_back(entry);
  }
  return table;
}

// The result points into `table` and is valid only while that vector lives unchanged.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& hostPath) {
  const MountEntry* best = nullptr;
  for (const MountEntry& entry : table) {
    if (!Holds(entry.mountPoint, hostPath)) continue;
    // With >= the later of two mounts on the same point wins, as it covers the earlier one.
    if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
  }
  return best;
}

bool HasMountOption(std::string_view options, std::string_view name) {
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string_view::npos) end = options.size();
    std::string_view option = options.substr(start, end - start);
    // The = must follow the name directly: "vers" matches "vers=4.2", while "ver" does not,
    // because an s comes next.
    if (option == name || (option.size() > name.size() && option.substr(0, name.size()) == name &&
                           option[name.size()] == '=')) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The first match counts, and a bare "name" is passed over. An empty value and a missing option
// both give "", so HasMountOption is needed to tell them apart.
std::string MountOptionValue(std::string_view options, std::string_view name) {
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string_view::npos) end = options.size();
    std::string_view option = options.substr(start, end - start);
    if (option.size() > name.size() && option.substr(0, name.size()) == name &&
        option[name.size()] == '=') {
      return std::string(option.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return "";
}

std::string ProcFolder() {
#ifdef KORVACFG_TEST_SEAMS
  if (const char* path = std::getenv("KORVACFG_TEST_PROC"); path != nullptr && *path) return path;
#endif
  return "/proc";
}

std::vector<std::vector<std::string>> ProcessesServing(const std::string& mountPoint,
                                                       std::string_view program) {
  std::vector<std::vector<std::string>> found;
  std::string proc = ProcFolder();
  DIR* dir = opendir(proc.c_str());
  if (dir == nullptr) return found;
  while (dirent* item = readdir(dir)) {
    std::string pid = item->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::ifstream in(proc + "/" + pid + "/cmdline", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string all = bytes.str();
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Arguments are separated by zero bytes. One at the very end adds no empty argument, since
    // `start` then equals the size and the loop stops.
    while (start < all.size()) {
      std::size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      arguments.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    // A process without a command line, such as a kernel thread, is passed over here, which also
    // keeps the look at arguments[0] in range.
    if (arguments.empty() || arguments[0].find(program) == std::string::npos) continue;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      // The whole argument must equal the mount point, spelled the same way; the break adds a
      // process once even if it names it twice.
      if (arguments[i] == mountPoint) {
        found.push_back(arguments);
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

namespace {

std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The command line in .meta/cmdline: { "Cmdlinestr": "glusterfs --opt ... /mnt" }
std::vector<std::string> MetaCommandLine(const std::string& mountPoint) {
  std::ifstream in(mountPoint + "/.meta/cmdline", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  std::size_t key = text.find("\"Cmdlinestr\"");
  if (key == std::string::npos) return {};
  // A missing colon or quote carries npos through these searches, so the one test of `close`
  // catches every case.
  std::size_t open = text.find('"', text.find(':', key));
  std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
  if (close == std::string::npos) return {};
  return SplitAtSpaces(text.substr(open + 1, close - open - 1));
}

}  // namespace

GlusterClientView ViewGlusterClient(const std::string& mountPoint) {
  GlusterClientView view;
  std::vector<std::vector<std::string>> processes = ProcessesServing(mountPoint, "glusterfs");
  // Where several processes match, the first one readdir gave is taken.
  view.arguments = processes.empty() ? MetaCommandLine(mountPoint) : processes.front();
  DIR* dir = opendir((mountPoint + "/.meta/graphs/active").c_str());
  if (dir == nullptr) return view;
  // Set before the names are read, so that a graph folder with no entries differs from one that
  // could not be opened.
  view.graphSeen = true;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") view.translators.push_back(name);
  }
  closedir(dir);
  return view;
}
