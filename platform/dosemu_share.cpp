#include "platform/dosemu_share.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"
#include "platform/fs_identity.h"

DosemuShareState gDosemuShare;

namespace {

constexpr const char* kShareFolder = "dosemu2_sh";
constexpr const char* kOpenFolder = "dosemu2_ex";
const char* const kMarkSuffixes[kShareMarks] = {"compat", "noncompat", "denyR", "denyW", "R", "W"};
constexpr int kOpenAtAll = kShareMarks;  // the entry without a suffix
constexpr int kEntryKinds = kShareMarks + 1;

// How often a step that races another program's is tried, and how long a
// flock is waited for (a holder of dosemu2_ex keeps it only for one open).
constexpr int kAttempts = 20;
constexpr int kFlockTries = 400;
constexpr long kFlockPauseNs = 2'000'000;

// Where the accounts' folders are; a test build may put them elsewhere.
std::string LockRoot() {
#ifdef KORVACFG_TEST_SEAMS
  if (const char* root = std::getenv("KORVACFG_TEST_DOSEMU_ROOT"); root != nullptr && *root) {
    return root;
  }
#endif
  return "/tmp";
}

std::string Encoded(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Decoded(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string EntryName(const std::string& spelling, int kind) {
  if (kind == kOpenAtAll) return spelling;
  return spelling + "." + kMarkSuffixes[kind];
}

// ---- Accounts and their folders -------------------------------------------

// One account's folders that are used, held by an O_PATH handle of its base
// folder: entries are made as `uid` with the group `gid`.
struct Base {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string path;
  int fd = -1;
  bool mayMake = false;
};

// Why a folder of the account may not be trusted, or empty when it may.
std::string Untrusted(const struct stat& info, uid_t uid) {
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != uid) return "it belongs to uid " + std::to_string(info.st_uid);
  if ((info.st_mode & 022) != 0) return "others may write in it";
  return "";
}

// The account's view, with its base folder held in `baseFd` when it is used.
DosemuAccountView View(uid_t uid, gid_t& gid, int& baseFd) {
  DosemuAccountView view;
  view.uid = uid;
  std::string name = "dosemu2_" + std::to_string(uid);
  view.base = LockRoot() + "/" + name;
  baseFd = -1;
  struct stat info;
  int error;
  int root = dos_host::WalkAt(AT_FDCWD, LockRoot(), &info, &error);
  if (root < 0) return view;
  int base = S_ISDIR(info.st_mode) ? dos_host::WalkAt(root, name, &info, &error) : -1;
  dos_host::Close(root, &error);
  if (base < 0) return view;
  gid = info.st_gid;
  view.use = DosemuUse::kIgnored;
  view.why = Untrusted(info, uid);
  if (view.why.empty() && dos_host::StatusAt(base, kShareFolder, &info, &error) == 0) {
    view.why = Untrusted(info, uid);
    if (!view.why.empty()) view.why = view.base + "/" + kShareFolder + ": " + view.why;
  }
  if (!view.why.empty()) {
    dos_host::Close(base, &error);
    return view;
  }
  uid_t self = geteuid();
  view.use = self == 0 || self == uid ? DosemuUse::kBothWays : DosemuUse::kTestOnly;
  baseFd = base;
  return view;
}

void AddAccount(std::vector<uid_t>& accounts, uid_t uid) {
  if (std::find(accounts.begin(), accounts.end(), uid) == accounts.end()) accounts.push_back(uid);
}

void AddOwnAndMore(std::vector<uid_t>& accounts) {
  AddAccount(accounts, geteuid());
  for (uid_t uid : gDosemuShare.moreAccounts) AddAccount(accounts, uid);
}

std::vector<Base> BasesOf(int fd, uid_t folderOwner) {
  std::vector<uid_t> accounts;
  struct stat info;
  int error;
  if (dos_host::FileStatus(fd, &info, &error) == 0) AddAccount(accounts, info.st_uid);
  AddAccount(accounts, folderOwner);
  AddOwnAndMore(accounts);
  std::vector<Base> bases;
  for (uid_t uid : accounts) {
    gid_t gid = 0;
    int baseFd;
    DosemuAccountView view = View(uid, gid, baseFd);
    if (baseFd < 0) continue;
    bases.push_back({uid, gid, view.base, baseFd, view.use == DosemuUse::kBothWays});
  }
  return bases;
}

void CloseBases(std::vector<Base>& bases) {
  int error;
  for (Base& base : bases) {
    if (base.fd >= 0) dos_host::Close(base.fd, &error);
    base.fd = -1;
  }
}

// ---- The account's identity while its entries are used --------------------

// Root makes, tests and removes an account's entries as that account, so that
// its dosemu2 can add its own lock files to them and remove them; the identity
// worn before (the game folder's owner, in a DOS call) comes back after.
class AsAccount {
 public:
  explicit AsAccount(const Base& base)
      : before_(gFsIdentity.worn), uid_(gFsIdentity.uid), gid_(gFsIdentity.gid) {
    if (!MayChangeIdentity()) return;
    on_ = (base.uid == 0 ? PutOffIdentity() : WearIdentity(base.uid, base.gid)) == 0;
  }
  ~AsAccount() {
    if (!MayChangeIdentity()) return;
    if (before_) {
      WearIdentity(uid_, gid_);
    } else {
      PutOffIdentity();
    }
  }
  AsAccount(const AsAccount&) = delete;
  AsAccount& operator=(const AsAccount&) = delete;
  // False when the identity did not hold: nothing may be made then.
  bool On() const { return on_; }

 private:
  bool before_;
  uid_t uid_;
  gid_t gid_;
  bool on_ = true;
};

// ---- Finding the entries that name a file ----------------------------------

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

struct FoundEntry {
  std::string name;  // in the folder
  int kind = kOpenAtAll;
};

// The entries of one folder that name the file, and the spellings they use.
struct Found {
  std::vector<FoundEntry> entries;
  std::vector<std::string> spellings;
};

class SpellingMatcher {
 public:
  explicit SpellingMatcher(FileId file) : file_(file) {}
  bool Names(const std::string& spelling) {
    auto known = seen_.find(spelling);
    if (known != seen_.end()) return known->second;
    std::string path = Decoded(spelling);
    struct stat info;
    int error;
    bool same = !path.empty() && path[0] == '/' && dos_host::PathStatus(path, &info, &error) == 0 &&
                info.st_dev == file_.device && info.st_ino == file_.inode;
    seen_[spelling] = same;
    return same;
  }

 private:
  FileId file_;
  std::map<std::string, bool> seen_;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Note(Found& found, const std::string& name, const std::string& spelling, int kind) {
  found.entries.push_back({name, kind});
  if (std::find(found.spellings.begin(), found.spellings.end(), spelling) ==
      found.spellings.end()) {
    found.spellings.push_back(spelling);
  }
}

// The entries of the base's `folder` that name the file. A name may be read
// more than one way (a file "X.R" and the mark R of "X"); dosemu2 cannot tell
// them apart either, so each reading that names the file counts.
Found FindEntries(const Base& base, const char* folder, SpellingMatcher& matcher) {
  Found found;
  struct stat info;
  int error;
  int fd = dos_host::WalkAt(base.fd, folder, &info, &error);
  if (fd < 0) return found;
  std::vector<std::string> names;
  bool listed = S_ISDIR(info.st_mode) && dos_host::ListDirectoryAt(fd, names);
  dos_host::Close(fd, &error);
  if (!listed) return found;
  for (const std::string& name : names) {
    if (matcher.Names(name)) Note(found, name, name, kOpenAtAll);
    for (int kind = 0; kind < kShareMarks; ++kind) {
      std::string suffix = std::string(".") + kMarkSuffixes[kind];
      if (!EndsWith(name, suffix)) continue;
      std::string spelling = name.substr(0, name.size() - suffix.size());
      if (matcher.Names(spelling)) Note(found, name, spelling, kind);
    }
  }
  return found;
}

// ---- Taking and testing one entry ------------------------------------------

// An entry taken; its names are relative to the base folder.
struct HeldEntry {
  std::string folder;    // dosemu2_sh or dosemu2_ex
  std::string entry;     // folder/name
  std::string lockName;  // LCK..<pid>_<tag>, in the entry
  int entryFd = -1;
  int lockFd = -1;
};

std::string RandomTag() {
  static std::minstd_rand generator(static_cast<unsigned>(getpid()) ^
                                    static_cast<unsigned>(std::time(nullptr)));
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 6; ++i) tag += kLetters[generator() % (sizeof kLetters - 1)];
  return tag;
}

bool WaitForFlock(int fd, int operation) {
  int error;
  for (int attempt = 0; attempt < kFlockTries; ++attempt) {
    if (dos_host::Flock(fd, operation | LOCK_NB, &error) == 0) return true;
    if (error != EWOULDBLOCK) return false;
    timespec pause{0, kFlockPauseNs};
    nanosleep(&pause, nullptr);
  }
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The scratch folder, made new beside the entries, that the entry is built in.
bool MakeScratch(const Base& base, const std::string& name, std::string& scratch) {
  int error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    scratch = name + "." + RandomTag();
    if (dos_host::MakeDirectoryAt(base.fd, scratch, &error) == 0) {
      int fd = dos_host::OpenAt(base.fd, scratch, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, &error);
      if (fd >= 0) {
        dos_host::ChangeMode(fd, 0770, &error);  // as dosemu2 makes them
        dos_host::Close(fd, &error);
      }
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

// Puts the scratch folder in the entry's place, or only its lock file into the
// entry that is there already.
bool Expose(const Base& base, const std::string& scratch, const HeldEntry& held) {
  int error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (dos_host::MakeDirectoryAt(base.fd, held.folder, &error) != 0 && error != EEXIST) {
      return false;
    }
    if (dos_host::RenameAt(base.fd, scratch, base.fd, held.entry, &error) == 0) return true;
    if (error == ENOENT) continue;  // the folder was removed meanwhile
    if (error != EEXIST && error != ENOTEMPTY) return false;
    if (dos_host::RenameAt(base.fd, scratch + "/" + held.lockName, base.fd,
                           held.entry + "/" + held.lockName, &error) != 0) {
      if (error == ENOENT) continue;  // the entry was removed meanwhile
      return false;
    }
    dos_host::RemoveDirectoryAt(base.fd, scratch, &error);
    return true;
  }
  return false;
}

// Whether the entry the name points to is still the one that was locked, with
// our lock file in it.
bool StillOurs(const Base& base, const HeldEntry& held) {
  struct stat opened, named, ours, found;
  int error;
  return dos_host::FileStatus(held.entryFd, &opened, &error) == 0 &&
         dos_host::StatusAt(base.fd, held.entry, &named, &error) == 0 && SameFile(opened, named) &&
         dos_host::FileStatus(held.lockFd, &ours, &error) == 0 &&
         dos_host::StatusAt(held.entryFd, held.lockName, &found, &error) == 0 &&
         SameFile(ours, found);
}

// Lets go of an entry, as its account.
void Release(const Base& base, HeldEntry& held) {
  int error;
  if (held.lockFd >= 0) {
    if (held.entryFd >= 0) dos_host::UnlinkAt(held.entryFd, held.lockName, &error);
    dos_host::Close(held.lockFd, &error);
  }
  dos_host::RemoveDirectoryAt(base.fd, held.entry, &error);  // fails while others hold it
  if (held.entryFd >= 0) dos_host::Close(held.entryFd, &error);
  dos_host::RemoveDirectoryAt(base.fd, held.folder, &error);  // fails while others are there
  held.lockFd = held.entryFd = -1;
}

// Takes an entry (in the account's identity, worn by the caller).
bool TakeEntry(const Base& base, const char* folder, const std::string& name, bool exclusive,
               HeldEntry& held) {
  held = HeldEntry{folder, std::string(folder) + "/" + name,
                   "LCK.." + std::to_string(getpid()) + "_" + RandomTag(), -1, -1};
  std::string scratch;
  if (!MakeScratch(base, name, scratch)) return false;
  int error;
  std::string scratchLock = scratch + "/" + held.lockName;
  held.lockFd =
      dos_host::OpenAt(base.fd, scratchLock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, &error);
  // The lock file is locked before anyone can see it, so that dosemu2 never
  // takes it for one left behind.
  bool made = held.lockFd >= 0 && dos_host::ChangeMode(held.lockFd, 0600, &error) == 0 &&
              dos_host::Flock(held.lockFd, LOCK_EX | LOCK_NB, &error) == 0;
  if (!made || !Expose(base, scratch, held)) {
    dos_host::UnlinkAt(base.fd, scratchLock, &error);
    if (held.lockFd >= 0) dos_host::Close(held.lockFd, &error);
    dos_host::RemoveDirectoryAt(base.fd, scratch, &error);
    held.lockFd = -1;
    return false;
  }
  held.entryFd = dos_host::OpenAt(base.fd, held.entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, &error);
  if (held.entryFd < 0 || !WaitForFlock(held.entryFd, exclusive ? LOCK_EX : LOCK_SH) ||
      !StillOurs(base, held)) {
    if (held.entryFd < 0) {
      dos_host::UnlinkAt(base.fd, held.entry + "/" + held.lockName, &error);
    }
    Release(base, held);
    return false;
  }
  return true;
}

// Whether someone holds the entry: an exclusive try fails while a holder keeps
// its shared flock. An entry that cannot be looked at counts as held.
bool EntryHeld(const Base& base, const std::string& entry) {
  int error;
  int fd = dos_host::OpenAt(base.fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, &error);
  if (fd < 0) return error != ENOENT && error != ENOTDIR && error != ELOOP;
  bool held = dos_host::Flock(fd, LOCK_EX | LOCK_NB, &error) != 0;
  dos_host::Close(fd, &error);  // lets go of the try
  return held;
}

// ---- The claims of the open handles ----------------------------------------

// What one handle holds in one account's folders.
struct BaseClaims {
  Base base;
  std::vector<HeldEntry> entries;
};

std::map<int, std::vector<BaseClaims>> gClaims;
bool gReleasedAtExit = false;

void DropDosemuClaimsOf(std::vector<BaseClaims>& claims);

// A stop ends the program with files still open: their entries would stay in
// dosemu2's folders (harmless to dosemu2, which tests the locks, but each is
// one more to read at every later open of the account's files).
extern "C" void DropEveryDosemuClaimAtExit() {
  for (auto& [fd, claims] : gClaims) DropDosemuClaimsOf(claims);
  gClaims.clear();
}

void ReleaseAll(BaseClaims& claims) {
  AsAccount identity(claims.base);
  for (auto held = claims.entries.rbegin(); held != claims.entries.rend(); ++held) {
    Release(claims.base, *held);
  }
  claims.entries.clear();
}

bool FileIdOf(int fd, FileId& id) {
  struct stat info;
  int error;
  if (dos_host::FileStatus(fd, &info, &error) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

// The file's path with every link resolved, as the host names the open file.
std::string CanonicalName(int fd) {
  std::string path;
  if (!dos_host::ReadLink("/proc/self/fd/" + std::to_string(fd), path)) return "";
  return Encoded(path);
}

// Every spelling to take for the file in one account's folders: the canonical
// path first, then those that dosemu2 used.
std::vector<std::string> SpellingsOf(const std::string& canonical, const Found& shares,
                                     const Found& opens) {
  std::vector<std::string> spellings;
  if (!canonical.empty()) spellings.push_back(canonical);
  for (const Found* found : {&shares, &opens}) {
    for (const std::string& spelling : found->spellings) {
      if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
        spellings.push_back(spelling);
      }
    }
  }
  std::sort(spellings.begin() + (canonical.empty() ? 0 : 1), spellings.end());
  return spellings;
}

bool AnyHeld(const Base& base, const Found& found, const ShareMarks& mustBeFree) {
  for (const FoundEntry& entry : found.entries) {
    if (entry.kind != kOpenAtAll && mustBeFree.on[entry.kind] &&
        EntryHeld(base, std::string(kShareFolder) + "/" + entry.name)) {
      return true;
    }
  }
  return false;
}

// One account's part of an open: opens of the file by dosemu2 wait while
// `opening` holds the file's dosemu2_ex entries; then the marks are tested
// and ours taken into `claims`.
int ClaimInBase(const std::string& canonical, SpellingMatcher& matcher, const ShareRequest& request,
                BaseClaims& opening, BaseClaims& claims, bool& conflict) {
  const Base& base = claims.base;
  AsAccount identity(base);
  bool mayMake = base.mayMake && identity.On();
  if (mayMake) {
    Found seen = FindEntries(base, kShareFolder, matcher);
    Found openers = FindEntries(base, kOpenFolder, matcher);
    for (const std::string& spelling : SpellingsOf(canonical, seen, openers)) {
      opening.entries.emplace_back();
      if (!TakeEntry(base, kOpenFolder, spelling, true, opening.entries.back())) {
        opening.entries.pop_back();
        return kDosAccessDenied;
      }
    }
  }
  // Looked at again now that no dosemu2 open of these names is under way.
  Found found = FindEntries(base, kShareFolder, matcher);
  if (AnyHeld(base, found, MarksThatMustBeFree(request))) {
    conflict = true;
    return ShareRefusalCode(request);
  }
  if (!mayMake) return 0;
  ShareMarks own = MarksHeldBy(request);
  for (const std::string& spelling : SpellingsOf(canonical, found, Found{})) {
    for (int kind = 0; kind < kEntryKinds; ++kind) {
      if (kind != kOpenAtAll && !own.on[kind]) continue;
      claims.entries.emplace_back();
      if (!TakeEntry(base, kShareFolder, EntryName(spelling, kind), false, claims.entries.back())) {
        claims.entries.pop_back();
        return kDosAccessDenied;
      }
    }
  }
  return 0;
}

}  // namespace

DosemuAccountView ViewDosemuAccount(uid_t uid) {
  gid_t gid = 0;
  int baseFd;
  DosemuAccountView view = View(uid, gid, baseFd);
  int error;
  if (baseFd >= 0) dos_host::Close(baseFd, &error);
  return view;
}

std::vector<uid_t> DosemuAccountsOfFolder(const std::string& hostFolder) {
  std::vector<uid_t> accounts;
  struct stat info;
  int error;
  if (dos_host::PathStatus(hostFolder, &info, &error) == 0) AddAccount(accounts, info.st_uid);
  int folder = dos_host::WalkAt(AT_FDCWD, hostFolder, &info, &error);
  std::vector<std::string> names;
  if (folder >= 0 && S_ISDIR(info.st_mode) && dos_host::ListDirectoryAt(folder, names)) {
    for (const std::string& name : names) {
      if (dos_host::StatusAt(folder, name, &info, &error) == 0 && S_ISREG(info.st_mode)) {
        AddAccount(accounts, info.st_uid);
      }
    }
  }
  if (folder >= 0) dos_host::Close(folder, &error);
  AddOwnAndMore(accounts);
  return accounts;
}

int ClaimDosemuShare(int fd, uid_t folderOwner, const ShareRequest& request, bool& conflict) {
  conflict = false;
  std::vector<Base> bases = BasesOf(fd, folderOwner);
  FileId id;
  if (bases.empty() || !FileIdOf(fd, id)) {
    CloseBases(bases);
    return 0;
  }
  std::string canonical = CanonicalName(fd);
  SpellingMatcher matcher(id);
  std::vector<BaseClaims> opening, claims;
  int code = 0;
  for (const Base& base : bases) {
    opening.push_back({base, {}});
    claims.push_back({base, {}});
    code = ClaimInBase(canonical, matcher, request, opening.back(), claims.back(), conflict);
    if (code != 0) break;
  }
  for (BaseClaims& open : opening) ReleaseAll(open);
  if (code != 0) {
    for (BaseClaims& claim : claims) ReleaseAll(claim);
    CloseBases(bases);
    return code;
  }
  // Each handle keeps the base folders it holds entries in until it is closed.
  std::vector<BaseClaims> kept;
  for (BaseClaims& claim : claims) {
    if (claim.entries.empty()) {
      int error;
      dos_host::Close(claim.base.fd, &error);
    } else {
      kept.push_back(std::move(claim));
    }
  }
  if (!kept.empty()) {
    gClaims[fd] = std::move(kept);
    if (!gReleasedAtExit) gReleasedAtExit = std::atexit(DropEveryDosemuClaimAtExit) == 0;
  }
  return 0;
}

int ClaimAllShares(int fd, uid_t folderOwner, const ShareRequest& request, bool& conflict) {
  conflict = true;
  if (int refused = ClaimShare(fd, request)) return refused;
  int refused = ClaimDosemuShare(fd, folderOwner, request, conflict);
  if (refused != 0) DropClaims(fd);
  return refused;
}

namespace {

void DropDosemuClaimsOf(std::vector<BaseClaims>& claims) {
  int error;
  for (BaseClaims& claim : claims) {
    ReleaseAll(claim);
    dos_host::Close(claim.base.fd, &error);
  }
}

}  // namespace

void DropDosemuClaims(int fd) {
  auto claims = gClaims.find(fd);
  if (claims == gClaims.end()) return;
  DropDosemuClaimsOf(claims->second);
  gClaims.erase(claims);
}

bool HeldByDosemu(int fd, uid_t folderOwner) {
  std::vector<Base> bases = BasesOf(fd, folderOwner);
  FileId id;
  bool held = false;
  if (FileIdOf(fd, id)) {
    SpellingMatcher matcher(id);
    for (const Base& base : bases) {
      AsAccount identity(base);
      for (const FoundEntry& entry : FindEntries(base, kShareFolder, matcher).entries) {
        held = held || EntryHeld(base, std::string(kShareFolder) + "/" + entry.name);
      }
    }
  }
  CloseBases(bases);
  return held;
}
