// Root working in another account's folders as that account. Before root
// touches anything in a folder that is not root's alone, it takes on the
// file-system identity of the folder's owner: the supplementary groups of that
// account (none when it has no account entry), the fsgid and the fsuid, each
// change confirmed; a link or a file the owner planted then reaches only what
// the owner could reach anyway. With the fsuid away from 0 the kernel drops
// root's file-system capabilities (reading and writing past the modes,
// chown to others, keeping set-id bits); quota and reserved blocks stay
// root's. The identity is the calling thread's fsuid and fsgid and the
// process's groups; the program has one thread.
#pragma once

#include <sys/types.h>

#include <vector>

struct FsIdentityState {
  // Whether another account's identity is on.
  bool worn = false;
  uid_t uid = 0;
  gid_t gid = 0;
  // The process's own supplementary groups, put back when the identity is put off.
  std::vector<gid_t> ownGroups;
  // The groups of the account last worn, so that the account files are read
  // once for a run that goes in and out of one account's folders.
  bool groupsKnown = false;
  uid_t groupsOf = 0;
  std::vector<gid_t> groups;
};

extern FsIdentityState gFsIdentity;

// Whether the process may take on another identity: it runs as root.
bool MayChangeIdentity();

// Takes on the file-system identity of `uid` with the group `gid`. 0 when it
// is on (and already when it was), else the host error (EPERM when the process
// may not, or a change did not hold). A failure leaves the process's own
// identity on. Wearing another identity first puts off the one worn.
int WearIdentity(uid_t uid, gid_t gid);

// Back to the process's own file-system identity. 0, or the host error when a
// change did not hold (the program must then stop: it is neither one nor the
// other).
int PutOffIdentity();
