// What the health check asks of the host about files and accounts: whether a
// path is there and what it is, who may write a folder, and whether the drive
// map of KORVACFG_DRIVES is well formed.
#pragma once

#include <string>
#include <vector>

#include "platform/short_string.h"

struct HostFileInfo {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;  // permission bits
  long long size = 0;
};

// Walked as every file is (platform/held_folders.h): links followed by the
// link rules; a refused one counts as nothing there.
HostFileInfo HostFileStatus(const std::string& hostPath);

// The host path of a DOS path (or of a Linux path typed as one); empty for a
// drive that does not exist.
std::string HostPathOf(const Str& dosPath);

// The path with every link and "." or ".." resolved; the path itself when it
// cannot be resolved.
std::string CanonicalHostPath(const std::string& hostPath);

// Whether the account `owner` (with its own groups) may create files in the
// folder, by the folder's permission bits. Root may.
bool AccountMayWrite(unsigned owner, const HostFileInfo& folder);

// The account's name, or its number when it has none.
std::string AccountName(unsigned owner);
