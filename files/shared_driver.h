// A text-file driver that opens files in DOS sharing modes, so that the game on
// other nodes can hold the same files, and that appends over a ^Z end mark in
// the file's last 128-byte block. It also owns SetShareMode, which sets the
// OpenMode byte of the file services from a small set of share kinds.
#pragma once

#include <cstdint>

#include "files/dos_services.h"
#include "platform/short_string.h"

// Share kinds (SetShareMode).
constexpr std::uint8_t ShareReadDenyWrite = 0;  // read; others may not write
constexpr std::uint8_t ShareWriteDenyAll = 1;   // write; others may not open
constexpr std::uint8_t ShareReadWrite = 2;      // read/write, compatibility
constexpr std::uint8_t ShareReadDenyNone = 3;   // read; others may read and write
constexpr std::uint8_t ShareWriteDenyNone = 4;  // write; others may read and write

// An append of this driver is one step, whole or not at all: what it needs to
// put the file back as it was when a write or the sync fails part-way.
constexpr std::uint16_t kAppendBlock = 128;
struct AppendUndo {
  int handle = -1;          // the file being appended to; -1: no append open
  std::int32_t size = 0;    // the file's length before the append (after a cut)
  std::int32_t start = 0;   // where the append writes: at a ^Z in the last block, or the end
  std::uint16_t saved = 0;  // bytes from `start` to the end, written over by the append
  std::uint8_t savedBytes[kAppendBlock] = {};
  int failure = 0;     // the code of the append's failed write, 0 while none failed
  bool synced = true;  // made durable before the close reports it
};

// Keep every byte of the file when it is opened for an append.
constexpr std::int32_t kKeepWholeFile = -1;

struct SharedDriverState {
  Str sharedPath;                 // the name handed to DOS, whole
  std::uint16_t sharedError = 0;  // DOS code of the last failed HandleOpen/HandleCreate
  // The next append's open first cuts the file to this many bytes (a torn end
  // cut off); kKeepWholeFile keeps it whole. Taken, and reset, by the open.
  std::int32_t appendKeep = kKeepWholeFile;
  // Whether the next append is synced before its close reports it (a log's
  // line need not be). Taken, and reset, by the open.
  bool appendSynced = true;
  AppendUndo append;
};

extern SharedDriverState gSharedDriver;

// Makes `file` a closed file of this driver.
void AssignShared(TextFile& file, const Str& name);
// Sets OpenMode for `kind` by the DOS version (asked on every call); a kind
// above 4 leaves it unchanged.
void SetShareMode(std::uint8_t kind);

// Driver functions. An append (OpenTextAppend) takes the file's end first, as
// the shared driver of DOS does (over a ^Z in its last 128-byte block), after
// cutting it to gSharedDriver.appendKeep bytes where that is set. Its close
// makes it durable (fdatasync) before it reports success; when a write or that
// sync failed, the close first puts the file back as it was (cut to its old
// length, the bytes written over put back, synced again) and notes a line
// that says what became of it (TakeFileRefusal). Its result is then 101.
int SharedOpen(TextFile& file);
int SharedRead(TextFile& file);
int SharedWrite(TextFile& file);
int SharedFlush(TextFile& file);
int SharedClose(TextFile& file);

// DOS handle wrappers of the driver.
int HandleOpen(const Str& name, std::uint8_t mode);  // -1 on failure (code in sharedError)
int HandleCreate(const Str& name);                   // likewise; sharedError not cleared first
std::int32_t HandleSeek(int handle, std::int32_t offset, int origin);  // -1 on failure
std::uint16_t HandleRead(int handle, void* buffer, std::uint16_t count);
// 0, or 101 when not all of it was written.
int HandleWrite(int handle, const void* buffer, std::uint16_t count);
// 0, or 101 when the close failed.
int HandleClose(int handle);
