// korvacfg check: a health check of the setup, to run before and after
// installing. Every item is one line: ok, warning or error.
#pragma once

#include <string>
#include <vector>

#include "platform/game_processes.h"
#include "platform/mount_table.h"

enum class CheckLevel { kOk, kWarning, kError };

struct CheckItem {
  CheckLevel level = CheckLevel::kOk;
  std::string item;
  std::string detail;
};

// Whether the file system of `mount` carries the sharing locks between the
// machines that share it, and whether its caches may serve stale reads.
// `gluster` is what could be seen of the client of a GlusterFS mount.
std::vector<CheckItem> JudgeFileSystem(const MountEntry& mount,
                                       const GlusterClientView& gluster = {});

// Every item for the game directory now in the installer's state, which the
// sysop gave as `gameDirAsGiven` (typed, or as saved).
std::vector<CheckItem> RunHealthCheck(const std::string& gameDirAsGiven);

// 0 all ok, 1 warnings, 2 errors.
int CheckExitStatus(const std::vector<CheckItem>& items);

// "LEVEL<TAB>ITEM<TAB>DETAIL" and a line end.
std::string FormatCheckItem(const CheckItem& item);

// What check and the install and uninstall commands say of an emulator that
// holds the game's files and shares nothing with other programs.
std::string EmulatorWarning(const GameProcess& process);
// One warning for each such emulator among the processes holding the game's files.
std::vector<std::string> EmulatorWarnings(const GameProcessScan& scan);
