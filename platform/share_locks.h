// DOS file sharing across processes, as DOS 3 to 6 with SHARE loaded do it
// (read-only exceptions left out). Every open handle holds one-byte read locks
// on its host file (open-file-description locks, beyond any DOS file position)
// at 2^32 + k: k = 0 compatibility open, 1 share-mode open, 2 denies reading,
// 3 denies writing, 4 reads, 5 writes. An open claims its own bytes first, then
// looks for the bytes it must not find held by another handle; on a conflict it
// drops its claims and is refused. Two opens that race may both be refused,
// never both admitted. Where the file system refuses such locks, files are
// opened without sharing, as on DOS without SHARE.
//
// DOSBox-X marks its own deny-* opens with one process-owned (not open-file-
// description) lock on byte 2^32: a read lock for an open that reads and
// denies writing (deny-write, or read-only deny-all), a write lock for one that
// writes and denies reading (deny-read, or deny-all with write access). Such a
// lock is read with that meaning: a compatibility open after it is refused
// with 32, a share-mode open that it denies, or that denies its access, with
// 5. A write lock there is always DOSBox-X's (ours are read locks); a read lock
// is told from our compatibility byte by the holder's pid, which only local
// file systems show (GlusterFS and NFS do not): elsewhere it counts as a
// compatibility open. What the mark does not carry is not seen: the second
// denial of a deny-all open, a deny-write holder's write access.
//
// Record locks are the file's own bytes below 2^32: the game's emulator takes
// them (INT 21h 5Ch) as host locks at the record's offset and length. DOS
// refuses a read or write of a locked byte; KORVACFG takes none of its own.
#pragma once

#include <cstdint>

// What an open asks for: its access and what it denies others.
struct ShareRequest {
  bool compatibility = true;
  bool reads = false, writes = false;
  bool deniesReading = false, deniesWriting = false;
};

// The marks an open leaves for others to see, in the order of the lock bytes
// (other share protocols keep the same six).
enum ShareMark {
  kMarkCompatibility,
  kMarkShareMode,
  kMarkDeniesReading,
  kMarkDeniesWriting,
  kMarkReads,
  kMarkWrites,
  kShareMarks
};
struct ShareMarks {
  bool on[kShareMarks] = {};
};

// The marks an open holds while it is open.
ShareMarks MarksHeldBy(const ShareRequest& request);
// The marks it must find held by no other handle to be admitted.
ShareMarks MarksThatMustBeFree(const ShareRequest& request);
// What a refused open answers: 32 (a sharing violation) for a compatibility
// open, which met a share-mode one; 5 (access denied) for a share-mode open.
int ShareRefusalCode(const ShareRequest& request);

// Takes the share locks of an open on `fd`: 0 when admitted (with or without
// sharing), else 5 (access denied) or 32 (a sharing violation), with no claim left.
int ClaimShare(int fd, const ShareRequest& request);
// Lets go of every share lock of `fd`.
void DropClaims(int fd);
// Whether another handle holds the file of `fd` open; true also when it cannot
// tell for a reason other than the file system's lack of locks.
bool HeldOpenByOther(int fd);
// Whether another handle holds a lock on any of the `count` bytes from the
// file position of `fd`, counted below 2^32 only (the share bytes above are
// not records). False where the file system refuses lock tests; true also
// when the test fails for another reason.
bool RecordLockedByOther(int fd, std::uint32_t count);
