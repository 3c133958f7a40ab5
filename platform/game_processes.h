// The processes that have the game's files or its folder open, from /proc
// (<pid>/fd, <pid>/cwd), and which DOS emulator each one is where that can be
// told (<pid>/exe, <pid>/cmdline). The game runs under an emulator, and some
// emulators show the host nothing of DOS sharing: KORVACFG cannot see the
// game's opens there, nor can the game see KORVACFG's.
//
// Test builds read the processes from the folder named by KORVACFG_TEST_PROC,
// laid out as /proc (see platform/mount_table.h): <pid>/cmdline, <pid>/status,
// and the links <pid>/exe, <pid>/cwd, <pid>/fd/<n>, <pid>/ns/mnt and
// self/ns/mnt.
#pragma once

#include <string>
#include <vector>

enum class EmulatorKind {
  kNone,           // not an emulator this program knows
  kDosemu2,        // dosemu2.bin (started by the dosemu script)
  kDosboxX,        // DOSBox-X
  kDosbox,         // DOSBox (0.74 and the releases of that line)
  kDosboxStaging,  // DOSBox Staging
};

struct GameProcess {
  int pid = 0;
  unsigned uid = 0;     // its real user
  std::string program;  // the file it runs (the <pid>/exe link), else its argv[0]
  std::vector<std::string> arguments;
  std::vector<std::string> heldPaths;  // what it has open, relative to the game folder
  bool worksInGame = false;            // its current folder is in the game folder
  EmulatorKind emulator = EmulatorKind::kNone;
  std::string release;          // the emulator's release, where its program says ("0.74")
  bool shareOff = false;        // DOSBox-X: a conf file or -set on its command line turns
                                // [dos] share off
  bool namespaceKnown = false;  // whether its mount namespace could be compared with ours
  bool otherMountNamespace = false;
};

struct GameProcessScan {
  bool procSeen = false;  // whether the process list could be read at all
  std::vector<GameProcess> holders;
  // The users of the processes whose open files this account may not look at
  // (one entry per process), so whether they hold the game's files is unknown.
  std::vector<unsigned> unseenUids;
  // The hidepid= option of the mount of /proc ("" or "0"/"off": none): it hides
  // the processes of other accounts from an ordinary user, who cannot count them.
  std::string hidepid;
};

// Every other process that has a file under `hostGameDir` (a resolved host
// path) open, or works in it. Processes are read once, in pid order.
GameProcessScan ScanGameProcesses(const std::string& hostGameDir);

// The users that run a process holding the game's files, each once, ascending.
std::vector<unsigned> HolderUids(const GameProcessScan& scan);

// "DOSBox 0.74", "DOSBox-X", "dosemu2" ...; empty for a program that is no
// emulator this program knows.
std::string EmulatorName(const GameProcess& process);

// Whether the process is an emulator that places nothing of the game's share
// modes or locks on the host: DOSBox, DOSBox Staging, DOSBox-X with share off.
bool SharesNothing(const GameProcess& process);

// What a DOSBox-X conf file's text sets `share` of its [dos] section to (the
// last setting counts).
enum class ShareSetting { kNotSet, kOn, kOff };
ShareSetting ShareSettingOf(const std::string& confText);
