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

#include <string>

#include "platform/short_string.h"

constexpr int kDriveCount = 26;  // A: to Z:, index 0 = A

struct DosPathState {
  bool loaded = false;
  // Host directory of each drive, without a trailing slash except for "/";
  // empty: no such drive.
  std::string driveRoot[kDriveCount];
  // Host current directory of each drive that is not current; empty: its root.
  // The current drive's current directory is the process's.
  std::string driveDir[kDriveCount];
  int currentDrive = 2;
};

extern DosPathState gDosPaths;

// Reads KORVACFG_DRIVES again and takes the current drive from the process's
// current directory. Runs by itself before the first use.
void LoadDriveMap();

int CurrentDrive();  // 0 = A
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
