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
static_assert(kLockBytes == kShareMarks, "one lock byte for each share mark, in its order");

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

// DOSBox-X marks its deny-* opens with one process-owned lock on byte 2^32,
// which is also the byte of our compatibility opens: a read lock for a
// deny-write open that reads (and a read-only deny-all one), a write lock for a
// deny-read open that writes (and a deny-all one that writes). Its
// compatibility and deny-none opens take none.
enum class DosboxXMark { kNone, kReadsDeniesWriting, kWritesDeniesReading };

DosboxXMark ReadDosboxXMark(int fd) {
  // Only DOSBox-X takes a write lock there: ours are all read locks.
  flock lock = LockRange(F_RDLCK, kCompatibilityOpen);
  int error;
  if (dos_host::Lock(fd, F_OFD_GETLK, &lock, &error) != 0) return DosboxXMark::kNone;
  if (lock.l_type == F_WRLCK) return DosboxXMark::kWritesDeniesReading;
  // A read lock is ours (an open-file-description lock, shown with pid -1) or
  // DOSBox-X's (a process's, shown with its pid), where the file system tells.
  lock = LockRange(F_WRLCK, kCompatibilityOpen);
  if (dos_host::Lock(fd, F_OFD_GETLK, &lock, &error) != 0) return DosboxXMark::kNone;
  if (lock.l_type == F_UNLCK || lock.l_pid <= 0 || !dos_host::OnLocalFileSystem(fd)) {
    return DosboxXMark::kNone;
  }
  return DosboxXMark::kReadsDeniesWriting;
}

// Whether a share-mode open conflicts with a DOSBox-X holder, as far as its
// mark tells: what the holder denies, and the access it surely has.
bool RefusedByDosboxX(DosboxXMark mark, const ShareRequest& request) {
  switch (mark) {
    case DosboxXMark::kReadsDeniesWriting:
      return request.writes || request.deniesReading;
    case DosboxXMark::kWritesDeniesReading:
      return request.reads || request.deniesWriting;
    case DosboxXMark::kNone:
      break;
  }
  return false;
}

}  // namespace

void DropClaims(int fd) {
  flock lock = LockRange(F_UNLCK, 0, kLockBytes);
  int error;
  dos_host::Lock(fd, F_OFD_SETLK, &lock, &error);
}

// 0 when admitted (with or without sharing), else access denied or a sharing violation.
int ClaimShare(int fd, const ShareRequest& request) {
  const ShareMarks own = MarksHeldBy(request);
  for (int byte = 0; byte < kLockBytes; ++byte) {
    if (!own.on[byte]) continue;
    flock lock = LockRange(F_RDLCK, byte);
    int error;
    if (dos_host::Lock(fd, F_OFD_SETLK, &lock, &error) != 0) {
      DropClaims(fd);
      if (LocksUnsupported(error)) return 0;
      // A foreign write lock: on the compatibility byte only DOSBox-X's, a share-mode open.
      return byte == kCompatibilityOpen ? kDosSharingViolation : kDosAccessDenied;
    }
  }
  // What DOSBox-X marks on byte 2^32, seen once our own claims are in place.
  const DosboxXMark mark = ReadDosboxXMark(fd);
  ShareMarks mustBeFree = MarksThatMustBeFree(request);
  if (mark != DosboxXMark::kNone) {
    // A compatibility open meets it as any other share-mode open. For a
    // share-mode open the byte held by DOSBox-X is no compatibility open, and
    // a compatibility open beside a DOSBox-X read lock cannot be seen.
    if (request.compatibility || RefusedByDosboxX(mark, request)) {
      DropClaims(fd);
      return ShareRefusalCode(request);
    }
    mustBeFree.on[kMarkCompatibility] = false;
  }
  for (int byte = 0; byte < kLockBytes; ++byte) {
    if (mustBeFree.on[byte] && HeldByOther(fd, byte) == LockTest::kHeld) {
      DropClaims(fd);
      return ShareRefusalCode(request);
    }
  }
  return 0;
}

ShareMarks MarksHeldBy(const ShareRequest& request) {
  return {{request.compatibility, !request.compatibility, request.deniesReading,
           request.deniesWriting, request.reads, request.writes}};
}

ShareMarks MarksThatMustBeFree(const ShareRequest& request) {
  if (request.compatibility) return {{false, true, false, false, false, false}};
  return {
      {true, false, request.reads, request.writes, request.deniesReading, request.deniesWriting}};
}

int ShareRefusalCode(const ShareRequest& request) {
  return request.compatibility ? kDosSharingViolation : kDosAccessDenied;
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
