// Folders held open for one operation. A path is walked one name at a time
// from a folder held open, and every open, create, rename and delete is made
// relative to the folder that holds the file, so that nothing is looked up by
// name twice: a folder swapped for a link after the first look changes
// nothing the operation does.
//
// An operation is one DOS call, or a step the caller opens with
// BeginFolderStep and ends with EndFolderStep (the update lock's span: an
// install's look, count and append, a removal's read, copy and replace, the
// settings' read or save). While a step is open, a folder walked once is
// held and not walked again.
//
// Links on the way are followed only where they cannot lead into another
// account's files: a link owned by root or by the owner of the folder that
// holds it (and by root alone in a sticky or world-writable folder); a link of
// an ordinary account only to files and folders of that account (the one it
// names, and every folder walked after it that is not root's). Whatever
// fs.protected_symlinks says.
//
// When the program runs as root, everything done in a folder is done with the
// file-system identity of that folder's owner (platform/fs_identity.h); a
// folder of root's own is worked as root.
//
// Used only inside platform/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <deque>
#include <string>

// One folder held open, with what it was when it was reached.
struct HeldFolder {
  std::string path;  // the host path it was reached by (links kept in it)
  int fd = -1;       // O_PATH handle
  struct stat info {};
  // The owner of the last ordinary account's link followed on the way, which
  // every folder after it that is not root's must belong to; kNoBound: none.
  uid_t bound = static_cast<uid_t>(-1);
  std::string boundLink;  // that link's host path
};

constexpr uid_t kNoBound = static_cast<uid_t>(-1);

struct HeldFoldersState {
  std::deque<HeldFolder> folders;  // a deque: a held folder never moves
  int depth = 0;                   // operations and steps open
};

extern HeldFoldersState gHeldFolders;

// Opens an operation; folders held within it stay held until the outermost
// one ends.
void BeginFolderStep();
// Ends it; when it is the outermost, every held folder is let go and the
// process's own identity comes back.
void EndFolderStep();

// Opens and ends an operation around a scope.
class FolderStep {
 public:
  FolderStep() { BeginFolderStep(); }
  ~FolderStep() { EndFolderStep(); }
  FolderStep(const FolderStep&) = delete;
  FolderStep& operator=(const FolderStep&) = delete;
};

// Holds the folder of the absolute host path `path`, walked from the root or
// from the nearest folder already held. 0, 3 when a folder on the way is
// missing or no folder, 5 when a link on the way is refused or the folder
// may not be looked into (the reason noted as for a refused file).
int HoldFolder(const std::string& path, const HeldFolder*& folder);

// The folder of `path` where the current operation holds it, else nullptr.
const HeldFolder* FolderHeld(const std::string& path);

// Makes the identity of `folder`'s owner the one worn (root's own for a
// folder of root's), before anything is done in it. 0, or 5 with the reason.
int EnterFolder(const HeldFolder& folder);

// The host name in the folder `dir` that stands for the DOS name `name`: the
// exact one, else the first that differs only in letter case; empty when there
// is none or the folder cannot be held.
std::string MatchNameInFolder(const std::string& dir, const std::string& name);

// Follows the symbolic link `name` in `folder` by the rules above, to what it
// finally names. The walk's handle (O_PATH) of it, or -1 with the DOS code in
// `code` (2 or 3 when nothing is there, 5 with the reason).
int FollowLink(const HeldFolder& folder, const std::string& name, struct stat& info, int& code);

// Why the last walk or link was refused, with the host path of what was
// refused; for messages that must not use the drives (the drive map itself).
struct WalkRefusal {
  std::string hostPath;
  std::string reason;
};
const WalkRefusal& LastWalkRefusal();

// Walks to the folder `path` in an operation of its own and lets it go, noting
// no line for the sysop: 0, else the code, the reason in LastWalkRefusal.
int CheckFolderWalk(const std::string& path);

// The account's name for `uid`, or the number where it has none.
std::string AccountOf(uid_t uid);
