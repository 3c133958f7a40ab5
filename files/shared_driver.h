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

struct SharedDriverState {
  Str sharedPath;                 // the name handed to DOS, whole
  std::uint16_t sharedError = 0;  // DOS code of the last failed HandleOpen/HandleCreate
};

extern SharedDriverState gSharedDriver;

// Makes `file` a closed file of this driver.
void AssignShared(TextFile& file, const Str& name);
// Sets OpenMode for `kind` by the DOS version (asked on every call); a kind
// above 4 leaves it unchanged.
void SetShareMode(std::uint8_t kind);

// Driver functions.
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
