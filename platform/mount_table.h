// The host's mount table (/proc/self/mountinfo) and the processes behind FUSE
// mounts, for the health check: which file system holds the game, with which
// options, and how its client was started.
//
// Test builds read a mount table from the file named by KORVACFG_TEST_MOUNTINFO
// and processes from the folder named by KORVACFG_TEST_PROC (laid out as /proc:
// <pid>/cmdline), so that mounts this machine cannot make are tested too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
  std::string mountPoint;    // octal escapes (\040 ...) undone
  std::string fsType;        // "ext4", "nfs4", "fuse.sshfs", "fuse" ...
  std::string source;        // "/dev/sda1", "server:/export", "/srv/real" ...
  std::string mountOptions;  // of this mount point: "rw,noatime"
  std::string superOptions;  // of the file system: "rw,vers=4.2,local_lock=none"
};

// One line of mountinfo; false when it is not one.
bool ParseMountInfoLine(std::string_view line, MountEntry& entry);

std::vector<MountEntry> ReadMountTable();

// "/proc", or in test builds the folder named by KORVACFG_TEST_PROC.
std::string ProcFolder();

// The mount that holds `hostPath` (an absolute, resolved path): the one with
// the longest mount point above it, the later one where two are equal.
// nullptr when none does.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& hostPath);

// Whether the comma-separated option list has `name` (as "name" or "name=...").
bool HasMountOption(std::string_view options, std::string_view name);
// The value of "name=value" in the list; empty when it is not there.
std::string MountOptionValue(std::string_view options, std::string_view name);

// The arguments of every process whose command line names `mountPoint` as one
// of its arguments and whose program name contains `program`.
std::vector<std::vector<std::string>> ProcessesServing(const std::string& mountPoint,
                                                       std::string_view program);

// What can be seen of the client of a GlusterFS mount: the arguments it was
// started with (from its process, else from the mount's own .meta/cmdline) and
// the translators of its active graph (the names in .meta/graphs/active), which
// tell the volume's options that act in the client.
struct GlusterClientView {
  std::vector<std::string> arguments;  // empty: not seen
  bool graphSeen = false;
  std::vector<std::string> translators;
};

GlusterClientView ViewGlusterClient(const std::string& mountPoint);
