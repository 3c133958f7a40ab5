// The share modes of current dosemu2, spoken beside our own byte locks, so that
// a game running under dosemu2 and this program see each other's opens.
//
// dosemu2 places nothing on the data file. Each account that runs it keeps a
// folder /tmp/dosemu2_<uid>/, and under it dosemu2_sh/ holds one entry per open
// file and mark: a folder named by the file's host path as dosemu2 spelled it,
// with every '/' written as '\', and a suffix for the mark (".compat",
// ".noncompat", ".denyR", ".denyW", ".R", ".W", the same six marks as our lock
// bytes) or none for "open at all". A holder keeps a shared flock on the entry
// folder and an exclusive flock on a file "LCK..<pid>_<tag>" of its own inside
// it, so that the folder is never empty, and so never removed, while anyone
// holds it. An exclusive non-blocking flock of the folder tests it: it fails
// while someone holds it. Opens of one name are made one at a time under an
// exclusive entry of dosemu2_ex/<name>. An entry is made by building it under
// a scratch folder beside dosemu2_sh/ with the lock file inside, then renaming
// the folder into place or, when the entry is there already, the lock file
// into it; it is let go by removing the lock file, then the folder and
// dosemu2_sh/ where they are empty.
//
// Here every open (and create) also tests the entries that name its file and
// takes its own: the file's canonical path and every other spelling of the
// same file found among existing entries (matched by device and inode, never by
// the text). A conflict is answered as our own protocol answers it: 32 for a
// compatibility open, 5 otherwise. A delete or rename of a file that dosemu2
// holds is refused with 5.
//
// Which accounts: the owners of the file and its folder, the program's own
// account, and any account added in gDosemuShare.moreAccounts (processes seen
// holding the game's files). An account's folders count only when they are
// real folders (not links), owned by that account and writable by no one else;
// the base folder is never made here. Entries are made and removed as that
// account, so that its dosemu2 can take and remove them; a program that is
// neither root nor that account can only test the entries that are there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/share_locks.h"

struct DosemuShareState {
  // Accounts whose dosemu2 may hold the game's files beyond the files' and
  // folders' owners and our own.
  std::vector<uid_t> moreAccounts;
};

extern DosemuShareState gDosemuShare;

// What can be done with one account's dosemu2 lock folders.
enum class DosemuUse {
  kAbsent,    // no /tmp/dosemu2_<uid>: no dosemu2 of that account is seen
  kIgnored,   // there, but not safe to trust (`why` says what is wrong)
  kTestOnly,  // its entries can be tested, not made: its opens are seen, ours are not
  kBothWays   // tested and made
};

struct DosemuAccountView {
  uid_t uid = 0;
  std::string base;  // /tmp/dosemu2_<uid>
  DosemuUse use = DosemuUse::kAbsent;
  std::string why;
};

DosemuAccountView ViewDosemuAccount(uid_t uid);

// The accounts whose dosemu2 may hold files of the folder: its owner, the
// owners of the files in it, our own and the more accounts.
std::vector<uid_t> DosemuAccountsOfFolder(const std::string& hostFolder);

// Tests dosemu2's entries for an open of `fd` (a file in a folder of
// `folderOwner`'s) and
// takes its own: 0 when admitted; else the refusal's DOS code, with `conflict`
// true when a dosemu2 holder (or another program speaking the same) denies it
// and false when the entries could not be made. Nothing is left taken on a
// refusal.
int ClaimDosemuShare(int fd, uid_t folderOwner, const ShareRequest& request, bool& conflict);
// Our own share locks (platform/share_locks.h), then dosemu2's: 0 when both
// admit the open, else the refusal with nothing left taken.
int ClaimAllShares(int fd, uid_t folderOwner, const ShareRequest& request, bool& conflict);
// Lets go of the entries taken for `fd` (before it is closed).
void DropDosemuClaims(int fd);
// Whether a dosemu2 (or another program speaking the same) holds the file of
// `fd` open; true also when an entry cannot be looked at.
bool HeldByDosemu(int fd, uid_t folderOwner);
