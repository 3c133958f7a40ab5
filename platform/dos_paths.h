// DOS drives and paths on the host's file system. Each drive letter stands for
// a host directory: by default C: is the host root and Z: shows every host path
// that lies under no other drive. KORVACFG_DRIVES ("C=/home/bbs/dos;D=/srv/doors")
// maps drives the way the sysop's DOS emulator does, so that the paths shown and
// written into the game's files are the ones the game sees.
//
// A DOS path is an optional drive letter and colon, then names separated by
// backslashes or slashes. Names are matched without regard to letter case
// (an exact match first, else the first match in byte order); ".." never leads
// above a drive's root. Names are code page 437 bytes, UTF-8 on the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

constexpr int kDriveCount = 26;  // A: to Z:, index 0 = A

// Reads KORVACFG_DRIVES again and takes the current drive from the process's
// current directory. Runs by itself before the first use. Entries that break
// the rule below are left out (the program refuses to start with them; see
// DriveMapProblem).
void LoadDriveMap();

// The first entry of a drive map that breaks the rule, and why.
struct DriveMapFault {
  std::string entry;  // empty: every entry keeps the rule
  std::string reason;
};

// Reads a drive map such as "C=/home/bbs/dos;D=/srv/doors": entries separated
// by ';', each LETTER=/absolute/existing/folder (an empty entry, such as one
// after a last ';', counts for nothing). The good entries' folders go into
// `roots` (real paths, by drive index); false with `fault` set at the first
// bad one: no letter A-Z before '=', a folder that is not an absolute path,
// does not exist or is no folder, or a drive given twice.
bool ParseDriveMap(std::string_view map, std::string (&roots)[kDriveCount], DriveMapFault& fault);

// What is wrong with KORVACFG_DRIVES as set now, as a message that names the
// bad entry and the rule; empty when it is unset or good.
std::string DriveMapProblem();

int CurrentDrive();  // 0 = A
// The host directory of a drive (without a trailing slash except for "/");
// empty for a letter that is no drive.
std::string DriveRoot(int drive);
bool DriveExists(int drive);

// The host path for a DOS path: 0, or 15 for a drive that does not exist.
// Names that exist on the host in another letter case come out as they are on
// the host; names that do not exist come out as given.
int ResolveDosPath(const Str& dosPath, std::string& hostPath);

// The DOS form of a host path: drive, colon, backslashes, host case kept. The
// drive is the one whose directory holds the path most closely.
Str HostToDosPath(const std::string& hostPath);
// The same on a given drive (the path lies in its directory; else its root).
Str HostToDosPathOnDrive(const std::string& hostPath, int drive);

// The drive a DOS path names (its letter, else the current drive); -1 for a
// letter that is no drive.
int DriveOfDosPath(const Str& dosPath);

// Makes `drive` current: the process moves to that drive's current directory
// (its root where that has gone). 0 or 15.
int SelectDrive(int drive);

// The current directory of `drive` as a host path.
std::string DriveHostDir(int drive);

// Code page 437 <-> UTF-8 for host file names (a byte that the other side
// cannot carry becomes "?").
std::string DosNameToHost(std::string_view dosName);
Str HostNameToDos(std::string_view hostName);

// What keeps a path that the DOS layer made from a host path (HostToDosPath,
// the program's path, a current directory) from naming that host path
// exactly: a name with a character that code page 437 cannot write (shown as
// "?", which no DOS name holds), or a DOS form of 255 characters or more (cut
// to 255, so that it names a folder above, or another file).
enum class DosFormFault : std::uint8_t { kNone, kTooLong, kNotCp437 };
DosFormFault DosFormFaultOf(const Str& dosForm);

// The rule for a directory typed as a Linux path while drives are mapped: a
// path that begins with '/' and names an existing Linux folder (each name
// matched without regard to case, as in DOS paths), where reading it as a DOS
// path from the root of the current drive names another folder or none, is
// that Linux folder; its DOS form on the drive that holds it comes back, such
// as Z:\srv\bbs\vastrel. Every other path comes back as it is: one with a
// drive or a backslash first, a relative one, one whose Linux folder does not
// exist or that reads the same either way (as with no drives mapped), and one
// whose folder has no exact DOS form (on no drive, or see DosFormFaultOf).
Str LinuxDirAsDosPath(const Str& path);

// The names of one folder, read once, for a caller that looks up many names in
// it (a name per planet): one listing instead of a walk of the whole path per
// name. Host names, in byte order.
struct FolderNames {
  bool read = false;  // false: the folder could not be listed
  std::vector<std::string> names;
};
FolderNames ListDosFolder(const Str& folder);

// The name in the folder that stands for the DOS name `dosName`, matched as a
// path's names are (the exact name, else the first in byte order that differs
// only in letter case), in DOS form; empty when the folder holds none.
Str MatchInFolder(const FolderNames& folder, const Str& dosName);
