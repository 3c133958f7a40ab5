#include "platform/share_locks.h"

#include <algorithm>
#include <cerrno>

#include "platform/dos_codes.h"
#include "platform/dos_host.h"

namespace {

constexpr off_t kLockBase = off_t{1} << 32;
enum LockByte {
  kCompatibilityOpen,
  kShareModeOpen,
  kDeniesReading,
  kDeniesWriting,
  kReads,
  kWrites
};
constexpr int kLockBytes = 6;

bool LocksUnsupported(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

flock LockRange(short type, int byte, int length = 1) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = length;
  return lock;
}

enum class LockTest { kFree, kHeld, kUnsupported };

// Whether another handle holds a lock on any byte of `lock`'s range; tested as
// a writer, so that read locks count too.
LockTest HeldByOther(int fd, flock lock) {
  lock.l_type = F_WRLCK;
  int error;
  if (dos_host::Lock(fd, F_OFD_GETLK, &lock, &error) != 0) {
    return LocksUnsupported(error) ? LockTest::kUnsupported : LockTest::kHeld;
  }
  return lock.l_type == F_UNLCK ? LockTest::kFree : LockTest::kHeld;
}

// Whether another handle holds a lock on any of `length` share bytes from `byte`.
LockTest HeldByOther(int fd, int byte, int length = 1) {
  return HeldByOther(fd, LockRange(F_WRLCK, byte, length));
}

}  // namespace

void DropClaims(int fd) {
  flock lock = LockRange(F_UNLCK, 0, kLockBytes);
  int error;
  dos_host::Lock(fd, F_OFD_SETLK, &lock, &error);
}

// 0 when admitted (with or without sharing), else access denied or a sharing violation.
int ClaimShare(int fd, const ShareRequest& request) {
  bool own[kLockBytes] = {request.compatibility, !request.compatibility, request.deniesReading,
                          request.deniesWriting, request.reads,          request.writes};
  for (int byte = 0; byte < kLockBytes; ++byte) {
    if (!own[byte]) continue;
    flock lock = LockRange(F_RDLCK, byte);
    int error;
    if (dos_host::Lock(fd, F_OFD_SETLK, &lock, &error) != 0) {
      DropClaims(fd);
      return LocksUnsupported(error) ? 0 : kDosAccessDenied;  // a foreign write lock: refused
    }
  }
  if (request.compatibility) {
    if (HeldByOther(fd, kShareModeOpen) == LockTest::kHeld) {
      DropClaims(fd);
      return kDosSharingViolation;
    }
    return 0;
  }
  bool mustBeFree[kLockBytes] = {
      true, false, request.reads, request.writes, request.deniesReading, request.deniesWriting};
  for (int byte = 0; byte < kLockBytes; ++byte) {
    if (mustBeFree[byte] && HeldByOther(fd, byte) == LockTest::kHeld) {
      DropClaims(fd);
      return kDosAccessDenied;
    }
  }
  return 0;
}

bool HeldOpenByOther(int fd) {
  return HeldByOther(fd, kCompatibilityOpen, 2) == LockTest::kHeld;
}

bool RecordLockedByOther(int fd, std::uint32_t count) {
  int error;
  off_t position = dos_host::Seek(fd, 0, SEEK_CUR, &error);
  if (count == 0 || position < 0 || position >= kLockBase) return false;
  flock range{};
  range.l_whence = SEEK_SET;
  range.l_start = position;
  range.l_len = std::min<off_t>(count, kLockBase - position);
  return HeldByOther(fd, range) == LockTest::kHeld;
}
