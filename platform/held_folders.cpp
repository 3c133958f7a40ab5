#include "platform/held_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/fs_identity.h"
#include "platform/host_files.h"

HeldFoldersState gHeldFolders;

namespace {

WalkRefusal gWalkRefusal;

// How many links one walk follows before it counts as a loop, as the host does.
constexpr int kMostLinks = 40;

// A place a walk has reached: a folder or, at the end of a link, a file.
struct WalkPoint {
  int fd = -1;
  struct stat info {};
  std::string path;
  uid_t bound = kNoBound;
  std::string boundLink;
};

void Close(int fd) {
  int error;
  if (fd >= 0) dos_host::Close(fd, &error);
}

std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (char c : path) {
    if (c == '/') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

int RefuseWalk(const std::string& hostPath, std::string reason) {
  gWalkRefusal = {hostPath, std::move(reason)};
  return kDosAccessDenied;
}

// The identity of the owner of what `point` holds, for what is done in it.
int EnterPoint(const struct stat& folder, const std::string& path) {
  if (!MayChangeIdentity()) return 0;
  int error = folder.st_uid == 0 ? PutOffIdentity() : WearIdentity(folder.st_uid, folder.st_gid);
  if (error == 0) return 0;
  return RefuseWalk(path, "the program could not work as " + AccountOf(folder.st_uid) +
                              ", the owner of its folder");
}

// Whether a link of `linkOwner` in the folder `folder` may be followed at all.
bool LinkMayBeFollowed(uid_t linkOwner, const struct stat& folder) {
  if (linkOwner == 0) return true;
  bool openToAll = (folder.st_mode & (S_ISVTX | S_IWOTH)) != 0;
  return !openToAll && linkOwner == folder.st_uid;
}

// What `point` may be after an ordinary account's link: that account's, or
// (for a folder walked after it) root's.
int KeepBound(const WalkPoint& point, bool namedByLink) {
  if (point.bound == kNoBound || point.info.st_uid == point.bound) return 0;
  if (!namedByLink && point.info.st_uid == 0) return 0;
  return RefuseWalk(point.boundLink, "it is a symbolic link of " + AccountOf(point.bound) +
                                         " that leads to " + point.path + " of " +
                                         AccountOf(point.info.st_uid) + ", which is not followed");
}

int WalkNames(const WalkPoint& start, const std::vector<std::string>& names, int& links,
              bool lastMayBeFile, WalkPoint& reached);

// Steps from the folder `from` into its name `name`, a link followed by the
// rules. The place reached is the caller's to close.
int Step(const WalkPoint& from, const std::string& name, int& links, bool mayBeFile,
         WalkPoint& to) {
  const std::string path = Join(from.path, name);
  if (int code = EnterPoint(from.info, from.path)) return code;
  struct stat info;
  int error;
  int fd = dos_host::WalkAt(from.fd, name, &info, &error);
  if (fd < 0) {
    if (error == ENOENT || error == ENOTDIR) return mayBeFile ? kDosFileNotFound : kDosPathNotFound;
    if (error == EACCES || error == EPERM) {
      return RefuseWalk(path, "its folder may not be looked into by " +
                                  AccountOf(MayChangeIdentity() ? from.info.st_uid : geteuid()));
    }
    return DosCodeOfHostError(error, "") == kDosAccessDenied ? RefuseWalk(path, strerror(error))
                                                             : kDosPathNotFound;
  }
  if (S_ISLNK(info.st_mode)) {
    if (!LinkMayBeFollowed(info.st_uid, from.info)) {
      Close(fd);
      std::string where = (from.info.st_mode & (S_ISVTX | S_IWOTH))
                              ? "a folder that others may write"
                              : "a folder of " + AccountOf(from.info.st_uid);
      return RefuseWalk(path, "it is a symbolic link of " + AccountOf(info.st_uid) + " in " +
                                  where + ", which is not followed");
    }
    std::string target;
    bool read = dos_host::ReadLinkAt(fd, target);
    Close(fd);
    if (!read) return kDosPathNotFound;
    if (++links > kMostLinks) return RefuseWalk(path, "too many symbolic links on the way");
    WalkPoint start;
    const bool absolute = !target.empty() && target[0] == '/';
    if (absolute) {
      start.fd = dos_host::WalkAt(AT_FDCWD, "/", &start.info, &error);
      if (start.fd < 0) return kDosPathNotFound;
      // One character assigned, not a one-character literal: GCC 12 at -O3
      // warns falsely of overlapping copies (-Wrestrict) on the literal.
      start.path.assign(1, '/');
    } else {
      start.fd = from.fd;  // borrowed, not closed here
      start.info = from.info;
      start.path = from.path;
    }
    start.bound = info.st_uid == 0 ? kNoBound : info.st_uid;
    start.boundLink = info.st_uid == 0 ? std::string() : path;
    std::vector<std::string> names = NamesOf(target);
    WalkPoint end;
    int code = 0;
    if (names.empty()) {  // the link names the root
      end = start;
      end.fd = dos_host::WalkAt(start.fd, ".", &end.info, &error);
      if (end.fd < 0) code = kDosPathNotFound;
    } else {
      code = WalkNames(start, names, links, mayBeFile, end);
    }
    if (absolute) Close(start.fd);
    if (code != 0) return code;
    if (start.bound != kNoBound) {
      // What the link names is its owner's.
      end.bound = start.bound;
      end.boundLink = start.boundLink;
      if (int refused = KeepBound(end, true)) {
        Close(end.fd);
        return refused;
      }
    } else {
      end.bound = kNoBound;  // a link root made may lead anywhere
      end.boundLink.clear();
    }
    end.path = path;  // the folder is known by the link's path from here on
    to = end;
    return 0;
  }
  if (!S_ISDIR(info.st_mode) && !mayBeFile) {
    Close(fd);
    return kDosPathNotFound;
  }
  to.fd = fd;
  to.info = info;
  to.path = path;
  to.bound = from.bound;
  to.boundLink = from.boundLink;
  if (int refused = KeepBound(to, false)) {
    Close(fd);
    return refused;
  }
  return 0;
}

// Walks `names` from `start` (not closed here); the place reached is the
// caller's to close. ".." goes to the folder's own parent on the host.
int WalkNames(const WalkPoint& start, const std::vector<std::string>& names, int& links,
              bool lastMayBeFile, WalkPoint& reached) {
  WalkPoint at = start;
  bool own = false;  // whether `at.fd` was opened here
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == ".") continue;
    WalkPoint next;
    int code = Step(at, names[i], links, lastMayBeFile && i + 1 == names.size(), next);
    if (own) Close(at.fd);
    if (code != 0) return code;
    at = next;
    own = true;
  }
  if (!own) {  // nothing but "." was walked
    int error;
    at.fd = dos_host::WalkAt(start.fd, ".", &at.info, &error);
    if (at.fd < 0) return kDosPathNotFound;
  }
  reached = at;
  return 0;
}

const HeldFolder* Held(const std::string& path) {
  for (const HeldFolder& folder : gHeldFolders.folders) {
    if (folder.path == path) return &folder;
  }
  return nullptr;
}

const HeldFolder& Keep(const WalkPoint& point) {
  gHeldFolders.folders.push_back({point.path, point.fd, point.info, point.bound, point.boundLink});
  return gHeldFolders.folders.back();
}

WalkPoint PointOf(const HeldFolder& folder) {
  return {folder.fd, folder.info, folder.path, folder.bound, folder.boundLink};
}

// The walk itself, without the sysop's line for a refusal.
int WalkToFolder(const std::string& path, const HeldFolder*& folder) {
  std::vector<std::string> names = NamesOf(path);
  std::string normal = "/";
  for (const std::string& name : names) normal = Join(normal, name);
  if ((folder = Held(normal)) != nullptr) return 0;
  // From the nearest folder held on the way, else from the root.
  std::size_t done = names.size();
  const HeldFolder* base = nullptr;
  while (base == nullptr) {
    std::string prefix = "/";
    for (std::size_t i = 0; i < done; ++i) prefix = Join(prefix, names[i]);
    if ((base = Held(prefix)) != nullptr) break;
    if (done == 0) {
      WalkPoint root;
      int error;
      root.fd = dos_host::WalkAt(AT_FDCWD, "/", &root.info, &error);
      if (root.fd < 0) return kDosPathNotFound;
      root.path.assign(1, '/');
      base = &Keep(root);
      break;
    }
    --done;
  }
  int links = 0;
  for (std::size_t i = done; i < names.size(); ++i) {
    WalkPoint next;
    if (int code = Step(PointOf(*base), names[i], links, false, next)) return code;
    base = &Keep(next);
  }
  folder = base;
  return 0;
}

}  // namespace

const WalkRefusal& LastWalkRefusal() {
  return gWalkRefusal;
}

std::string AccountOf(uid_t uid) {
  const passwd* account = ::getpwuid(uid);
  return account != nullptr ? std::string(account->pw_name) : "account " + std::to_string(uid);
}

void BeginFolderStep() {
  ++gHeldFolders.depth;
}

void EndFolderStep() {
  if (gHeldFolders.depth > 0 && --gHeldFolders.depth > 0) return;
  for (const HeldFolder& folder : gHeldFolders.folders) Close(folder.fd);
  gHeldFolders.folders.clear();
  PutOffIdentity();
}

int HoldFolder(const std::string& path, const HeldFolder*& folder) {
  gWalkRefusal = {};
  int code = WalkToFolder(path, folder);
  if (code == kDosAccessDenied && !gWalkRefusal.hostPath.empty()) {
    Refuse(gWalkRefusal.hostPath, gWalkRefusal.reason.c_str());
  }
  return code;
}

const HeldFolder* FolderHeld(const std::string& path) {
  std::string normal = "/";
  for (const std::string& name : NamesOf(path)) normal = Join(normal, name);
  return Held(normal);
}

int CheckFolderWalk(const std::string& path) {
  FolderStep step;
  gWalkRefusal = {};
  const HeldFolder* folder;
  return WalkToFolder(path, folder);
}

int EnterFolder(const HeldFolder& folder) {
  gWalkRefusal = {};
  int code = EnterPoint(folder.info, folder.path);
  if (code != 0) Refuse(gWalkRefusal.hostPath, gWalkRefusal.reason.c_str());
  return code;
}

std::string MatchNameInFolder(const std::string& dir, const std::string& name) {
  FolderStep step;
  const HeldFolder* folder;
  if (WalkToFolder(dir, folder) != 0) return "";
  if (EnterPoint(folder->info, folder->path) != 0) return "";
  struct stat info;
  int error;
  if (dos_host::StatusAt(folder->fd, name, &info, &error) == 0) return name;
  std::vector<std::string> names;
  if (!dos_host::ListDirectoryAt(folder->fd, names)) return "";
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char x = candidate[i], y = name[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
      same = x == y;
    }
    if (same) return candidate;
  }
  return "";
}

int FollowLink(const HeldFolder& folder, const std::string& name, struct stat& info, int& code) {
  gWalkRefusal = {};
  int links = 0;
  WalkPoint reached;
  code = Step(PointOf(folder), name, links, true, reached);
  if (code == kDosAccessDenied && !gWalkRefusal.hostPath.empty()) {
    Refuse(gWalkRefusal.hostPath, gWalkRefusal.reason.c_str());
  }
  if (code != 0) return -1;
  info = reached.info;
  return reached.fd;
}
