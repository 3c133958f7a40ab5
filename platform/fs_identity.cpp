#include "platform/fs_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>

FsIdentityState gFsIdentity;

namespace {

// setfsuid and setfsgid answer the previous value whether or not the change
// held; asked again with the same value, they answer the value now on.
bool SetFsUid(uid_t uid) {
  ::setfsuid(uid);
  return static_cast<uid_t>(::setfsuid(uid)) == uid;
}

bool SetFsGid(gid_t gid) {
  ::setfsgid(gid);
  return static_cast<gid_t>(::setfsgid(gid)) == gid;
}

// The supplementary groups of the account `uid` (its primary group among
// them), or none when it has no account entry.
std::vector<gid_t> GroupsOf(uid_t uid) {
  const passwd* account = ::getpwuid(uid);
  if (account == nullptr) return {};
  int count = 16;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) + 16);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

bool SetGroups(const std::vector<gid_t>& groups) {
  if (::setgroups(groups.size(), groups.data()) != 0) return false;
  int count = ::getgroups(0, nullptr);
  return count == static_cast<int>(groups.size());
}

std::vector<gid_t> CurrentGroups() {
  int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0) groups.resize(static_cast<std::size_t>(::getgroups(count, groups.data())));
  return groups;
}

}  // namespace

bool MayChangeIdentity() {
  return ::geteuid() == 0;
}

int WearIdentity(uid_t uid, gid_t gid) {
  if (gFsIdentity.worn && gFsIdentity.uid == uid && gFsIdentity.gid == gid) return 0;
  if (int error = PutOffIdentity()) return error;
  if (!MayChangeIdentity()) return EPERM;
  gFsIdentity.ownGroups = CurrentGroups();
  // Groups and group first, while the fsuid is still root's.
  gFsIdentity.worn = true;  // from here on, a failure is undone by PutOffIdentity
  gFsIdentity.uid = ::geteuid();
  gFsIdentity.gid = ::getegid();
  if (!gFsIdentity.groupsKnown || gFsIdentity.groupsOf != uid) {
    gFsIdentity.groups = GroupsOf(uid);
    gFsIdentity.groupsOf = uid;
    gFsIdentity.groupsKnown = true;
  }
  if (!SetGroups(gFsIdentity.groups) || !SetFsGid(gid) || !SetFsUid(uid)) {
    PutOffIdentity();
    return EPERM;
  }
  gFsIdentity.uid = uid;
  gFsIdentity.gid = gid;
  return 0;
}

int PutOffIdentity() {
  if (!gFsIdentity.worn) return 0;
  // The fsuid first, so that root may set the groups again.
  bool back = SetFsUid(::geteuid()) && SetFsGid(::getegid()) && SetGroups(gFsIdentity.ownGroups);
  if (!back) return EPERM;
  gFsIdentity.worn = false;
  gFsIdentity.uid = 0;
  gFsIdentity.gid = 0;
  return 0;
}
