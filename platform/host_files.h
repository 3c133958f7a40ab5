// The rules of a shared Linux host for every file the DOS layer touches: only
// regular files are files, opened without blocking and looked at before use;
// the last part of a path is not followed as a symbolic link unless the open
// only reads and the caller allows it; files and folders made new belong to
// their folder's owner and group (when the program runs as root) and may be
// read and written by owner and group whatever the umask. A refusal gives the
// DOS code 5 and notes its reason in gHostFiles.refusal (taken through
// TakeFileRefusal in platform/dos_handles.h). Used only inside platform/.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/last_link.h"

struct HostFilesState {
  // Why a file was last refused, for the sysop; empty when nothing was.
  std::string refusal;
  // Why the last write, cut or sync of an open file failed, in the words of
  // WriteFailureReason; empty when none did since it was last taken.
  std::string writeFailure;
};

extern HostFilesState gHostFiles;

// The DOS code for a host error (errno) of an operation on `hostPath` (empty:
// on an open handle). A missing file is 2, or 3 when its folder is missing too;
// for a read-only file system, a name too long or too many links on the way
// the reason is noted as for a refused file.
int DosCodeOfHostError(int error, const std::string& hostPath);

// Why a write, cut or sync failed with the host error, for the sysop: "the
// disk is full", "the disk quota is used up", the file-size limit, an I/O error.
const char* WriteFailureReason(int error);

// Notes the reason of a failed write, cut or sync of an open file.
void NoteWriteFailure(int error);

// Notes that the change just made to `hostPath` (made, renamed or deleted) may
// be lost in a power cut, because its folder could not be synced.
void NoteNotOnDisk(const std::string& hostPath, int error);

// The folder a host path lies in.
std::string ParentOf(const std::string& hostPath);

// Notes why `hostPath` was refused and gives 5.
int Refuse(const std::string& hostPath, const char* reason);

// What kind of thing a non-regular file is, as a reason for its refusal.
const char* KindOf(mode_t mode);

struct HeldFolder;

// A file named in a folder held open: everything done to it is done relative
// to that folder, in the identity of its owner.
struct FileInFolder {
  const HeldFolder* folder = nullptr;
  std::string name;      // its name in the folder, in the host's letter case
  std::string hostPath;  // for messages
};

// Walks to the folder of `hostPath` and holds it for the current operation
// (platform/held_folders.h). 0, or 3 or 5 (with the reason).
int LocateFile(const std::string& hostPath, FileInFolder& file);

// 0 with the regular file open in `fd`, else the DOS code. `error` is the host's
// error when the host refused, 0 when the program refused what it found there
// (a link, a FIFO, a device, a folder: 5, with the reason noted). A link in
// the last part is followed, by the link rules, only where `link` allows it
// and the open only reads.
int OpenRegular(const FileInFolder& file, int flags, LastLink link, int& fd, int& error);

// Refuses, with the reason, a file that the identity worn may not use in the
// way asked (`doing`: "write", "replace" ...), naming the account and, where
// the file is another's, its owner too. 5.
int RefuseForIdentity(const FileInFolder& file, const char* doing);

// Gives a file or folder just made to its folder's owner and group (where the
// program may) and read and write to both whatever the umask.
void GiveToFolderOwner(int fd, const FileInFolder& file, bool folder);
