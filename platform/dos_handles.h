// DOS file-handle services on the host: open with an open-mode byte, create,
// seek, read, write, close, delete, rename, directories, the DOS version and
// the program's own path. Every call returns a DOS error code (0 = success):
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 6 bad handle, 12 bad access code, 15 bad drive, 17 not the same drive,
// 32 sharing violation, 101 a short or failed write. A read or write of a
// byte that another handle has locked (a record lock) is refused whole with 5.
//
// File sharing works across processes as DOS with SHARE loaded does it; the
// protocol on the host is described in platform/share_locks.h.
//
// On a host that others share, a file is only ever a regular file: FIFOs,
// sockets and devices are refused without being waited on, and the last part
// of a path is never followed as a symbolic link when the file is written,
// created, deleted or renamed, nor when a text file is read (links in the
// folders on the way are followed). A refused file gives 5, access denied, and
// a line that says why (TakeFileRefusal). A file made new is made exclusively;
// it belongs to the owner and group of its folder when the program runs as
// root, and its owner and group may read and write it whatever the umask. A
// file that replaces another takes over its owner, group and mode.
#pragma once

#include <cstdint>
#include <string>

#include "platform/last_link.h"
#include "platform/short_string.h"

// Open-mode byte: access in bits 0-2, share mode in bits 4-6.
constexpr std::uint8_t kAccessRead = 0x00;
constexpr std::uint8_t kAccessWrite = 0x01;
constexpr std::uint8_t kAccessReadWrite = 0x02;
constexpr std::uint8_t kShareCompatibility = 0x00;
constexpr std::uint8_t kShareDenyAll = 0x10;
constexpr std::uint8_t kShareDenyWrite = 0x20;
constexpr std::uint8_t kShareDenyRead = 0x30;
constexpr std::uint8_t kShareDenyNone = 0x40;

enum SeekOrigin { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

// The table of open handles is private to platform/dos_handles.cpp.
struct DosHandleState {
  // What the version query answers; a test can make it an older DOS.
  std::uint8_t versionMajor = 5;
  std::uint8_t versionMinor = 0;
  // The last open, create, delete, rename or replace was refused because
  // another handle holds the file (not for the file's permissions), or a read
  // or write because another handle has locked a byte of it. Every refusal
  // for another program's hold sets it where it returns its code, so that
  // IsHeldRefusal (platform/program_end.h) classes the stop as held.
  bool lastRefusalShared = false;
};

constexpr int kFirstDosHandle = 5;  // 0-4 are the standard devices

extern DosHandleState gDosHandles;

int DosOpen(const Str& path, std::uint8_t openMode, int& handle, LastLink link = LastLink::kRefuse);
// Creates the file, or empties it (a compatibility open for reading and writing).
int DosCreate(const Str& path, int& handle);
// Positions are 32-bit, as on DOS: a position before 0 wraps far past the end.
int DosSeek(int handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position);
int DosRead(int handle, void* buffer, std::uint32_t count, std::uint32_t& got);
// Writes all of it or fails with 101. A count of 0 writes nothing.
int DosWrite(int handle, const void* buffer, std::uint32_t count);
// Makes the file's data and metadata durable (101 on failure).
int DosSync(int handle);
// Makes the file's data and size durable (101 on failure): what an append
// needs, without the times.
int DosDataSync(int handle);
// Cuts the file to `length` bytes (101 on failure). Only ever used to cut:
// a length past the end would add NUL bytes.
int DosTruncate(int handle, std::uint32_t length);
// Why the last write, cut or sync of a handle failed ("the disk is full", "the
// disk quota is used up", the file-size limit ...), or empty; taking it
// forgets it.
std::string TakeWriteFailure();
int DosClose(int handle);

// A delete, a rename, a replace and a folder made new are followed by a sync
// of the folder they change, so that they survive a power cut once they are
// reported done; a sync that fails gives 101 (the change is made, but may not
// be on disk) and a line that says so (TakeFileRefusal).
enum class FolderSync { kSync, kSkip };

// Both refuse with 5 a file that another handle holds open. kSkip only for a
// file whose loss in a power cut costs nothing (a probe file).
int DosDelete(const Str& path, FolderSync sync = FolderSync::kSync);
// Refuses an existing target with 5, as DOS does.
int DosRename(const Str& from, const Str& to);
// Puts `from` in the place of `to` in one step: readers see the old file or the
// new one, never none. `from` gets the owner, group and mode of `to` and is
// synced before the rename.
int DosReplace(const Str& from, const Str& to);

int DosMakeDir(const Str& path);
// A leading drive and colon also selects that drive; the drive alone only
// selects it.
int DosChangeDir(const Str& path);
// drive: 0 = current, 1 = A. The full path in DOS form.
int DosCurrentDir(int drive, Str& path);

// A file this run made for a moment (a probe, a copy that is to be renamed
// into place): it is removed when the program ends, however it ends (a stop,
// a stop signal), unless it was renamed or deleted before. Marked on its
// open handle; the name it had then is what is removed, and only while it is
// still the same file.
void DosMarkScratch(int handle);
// Removes every scratch file still there; run at exit.
void DosRemoveScratchFiles();

// Between these, the DOS calls hold every folder they walk: each is walked
// once, and a folder swapped for a link meanwhile changes nothing (see
// platform/held_folders.h). The update lock opens such a step by itself.
void DosBeginFolderStep();
void DosEndFolderStep();

// The line that says why the DOS layer last refused a file, such as "File
// C:\GAME\MAIL\IGM1.BAK refused: it is a symbolic link, which is not followed.",
// or empty; taking it forgets it.
std::string TakeFileRefusal();
void ForgetFileRefusal();
// Notes `line` again, as taken before a step that must not leave its own.
void PutBackFileRefusal(const std::string& line);

// A write past the process's file-size limit fails with 101 and its reason
// instead of ending the program (SIGXFSZ is ignored). Called once at start.
void IgnoreFileSizeSignal();

// The major version in the low byte, the minor in the high one (DOS 30h).
std::uint16_t DosVersion();
// The running program's file in DOS form.
Str DosProgramPath();
