/*
 * Judges whether the game setup can be shared safely between programs and machines, and turns each
 * finding into an ok, warning or error item. RunHealthCheck drives the checks in order: the drive
 * map and the game directory come first, and their outcome decides which later checks are run at
 * all. The checks that touch the machine gather facts, while the Judge functions work only on what
 * they are handed, so JudgeFileSystem can be called with made-up mounts. The game directory, the
 * program directory and a scratch record are taken from gInstaller, which must be filled in
 * beforehand. CheckExitStatus then reduces the items to one status, and FormatCheckItem makes the
 * printed line of one.
 */
#include "app/health_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "app/dosemu_check.h"
#include "app/exit_status.h"
#include "app/installer_state.h"
#include "app/module_list.h"
#include "app/planet_record.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/retry_log.h"
#include "files/shared_driver.h"
#include "files/text_utils.h"
#include "platform/dos_paths.h"
#include "platform/game_processes.h"
#include "platform/host_info.h"
#include "platform/io_result.h"
#include "platform/lock_probe.h"
#include "platform/std_streams.h"

namespace {

constexpr std::size_t kDosNameLimit = 79;  // the longest name DOS opens

CheckItem Ok(std::string item, std::string detail) {
  return {CheckLevel::kOk, std::move(item), std::move(detail)};
}
CheckItem Warning(std::string item, std::string detail) {
  return {CheckLevel::kWarning, std::move(item), std::move(detail)};
}
CheckItem Error(std::string item, std::string detail) {
  return {CheckLevel::kError, std::move(item), std::move(detail)};
}

// Exact, case-sensitive comparison: "nfs4" has to be listed beside "nfs", as a prefix does not
// match.
bool OneOf(const std::string& type, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return type == name; });
}

std::string Where(const MountEntry& mount) {
  return mount.fsType + " on " + mount.mountPoint + " from " + mount.source;
}

// Only the options that keep POSIX byte-range locks local give a warning. local_lock=flock passes
// as ok, because it keeps flock locks local and leaves the byte-range ones going to the server.
CheckItem JudgeNfs(const MountEntry& mount, const std::string& options) {
  std::string localLock = MountOptionValue(options, "local_lock");
  if (HasMountOption(options, "nolock") || localLock == "all" || localLock == "posix") {
    return Warning("file system", Where(mount) +
                                      ": mounted with nolock or local_lock, so the sharing locks "
                                      "stay on this machine; nodes on other machines do not see "
                                      "them (mount with the lock manager, local_lock=none)");
  }
  return Ok("file system", Where(mount) +
                               ": byte-range locks reach other machines through the "
                               "NFS lock manager");
}

CheckItem JudgeCifs(const MountEntry& mount, const std::string& options) {
  if (HasMountOption(options, "nobrl")) {
    return Warning("file system", Where(mount) +
                                      ": mounted with nobrl, so byte-range locks are not sent to "
                                      "the server and stay on this machine (mount without nobrl)");
  }
  return Ok("file system", Where(mount) + ": byte-range locks are sent to the SMB server");
}

// The value of a client option given as "--name=value" or "--name value";
// empty when the client was started without it.
std::string ClientOption(const std::vector<std::string>& arguments, const std::string& name) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The "=" is part of the prefix looked for, so a longer option that merely starts with `name`
    // does not match. For "--entry-timeout=0" the part after the "=" is returned, "0". An empty
    // value comes back as "", the same as an option that was not given.
    if (arguments[i].rfind(name + "=", 0) == 0) return arguments[i].substr(name.size() + 1);
    // The bound on i + 1 keeps an option that stands last, without a value, from reading past the
    // end of the list.
    if (arguments[i] == name && i + 1 < arguments.size()) return arguments[i + 1];
  }
  return "";
}

// Works from the command line of the client process. Both timeouts have to be given as exactly
// "0"; an option left out counts as the client's default and gives the warning, since attributes
// or names cached here can hide what another machine has just written.
CheckItem JudgeGlusterClient(const MountEntry& mount, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return Warning("gluster client",
                   "cannot tell: no glusterfs client process for " + mount.mountPoint +
                       " is visible here; it needs --attribute-timeout=0 "
                       "--entry-timeout=0, or a read may miss another machine's write");
  }
  std::string attribute = ClientOption(arguments, "--attribute-timeout");
  std::string entry = ClientOption(arguments, "--entry-timeout");
  if (attribute == "0" && entry == "0")
    return Ok("gluster client", "attribute and entry timeouts are 0");
  return Warning(
      "gluster client",
      "attribute timeout " + (attribute.empty() ? std::string("default") : attribute) +
          ", entry timeout " + (entry.empty() ? std::string("default") : entry) +
          ": a read may miss another machine's write; mount with attribute-timeout=0 and "
          "entry-timeout=0");
}

// The volume's stat-prefetch option puts an attribute cache (md-cache) into
// every client's graph, where .meta shows it.
CheckItem JudgeGlusterVolume(const GlusterClientView& gluster) {
  // Without a view of the graph the absence of a cache proves nothing, so this is a warning and
  // not an ok.
  if (!gluster.graphSeen) {
    return Warning("gluster volume",
                   "cannot tell from here whether the volume has the db-workload group or "
                   "performance.stat-prefetch off; see gluster volume info on a server");
  }
  for (const std::string& translator : gluster.translators) {
    // Tests for a name that ends in "-md-cache", which is 9 characters. For "vol-md-cache", 12
    // long, the comparison starts at 3 and matches. The size test must come first: on a shorter
    // name size() - 9 would wrap round and compare would throw.
    if (translator.size() >= 9 && translator.compare(translator.size() - 9, 9, "-md-cache") == 0) {
      return Warning("gluster volume",
                     "the client caches attributes (" + translator +
                         "): a read may miss another machine's write; set "
                         "performance.stat-prefetch off (or the db-workload group) on the volume");
    }
  }
  return Ok("gluster volume", "no attribute cache in the client's graph (stat-prefetch is off)");
}

// Always three items: the locks themselves are ok by the type of file system, while the client's
// timeouts and the volume's attribute cache are judged apart, as either of them can cause stale
// reads on its own.
std::vector<CheckItem> JudgeGluster(const MountEntry& mount, const GlusterClientView& gluster) {
  return {Ok("file system", Where(mount) + ": byte-range locks reach every client "
                                           "through the volume's locks translator"),
          JudgeGlusterClient(mount, gluster.arguments), JudgeGlusterVolume(gluster)};
}

}  // namespace

// The order of the tests matters. The FUSE types with a known answer (glusterfs, sshfs, bindfs)
// are taken out before the general "fuse." test, which would otherwise swallow them and answer
// "cannot tell". A type that no test knows ends in a warning, so a new file system is not reported
// as ok until it is added here.
std::vector<CheckItem> JudgeFileSystem(const MountEntry& mount, const GlusterClientView& gluster) {
  // Joins the options of the mount point and those of the file system itself into one
  // comma-separated list, so that an option is found whichever of the two places shows it.
  std::string options = mount.mountOptions + "," + mount.superOptions;
  const std::string& type = mount.fsType;
  if (OneOf(type, {"nfs", "nfs4"})) return {JudgeNfs(mount, options)};
  if (OneOf(type, {"cifs", "smb3"})) return {JudgeCifs(mount, options)};
  if (type == "fuse.glusterfs") return JudgeGluster(mount, gluster);
  if (type == "fuse.sshfs") {
    return {Warning("file system", Where(mount) + ": sshfs does not pass POSIX locks on, so the "
                                                  "sharing locks stay on this machine")};
  }
  // A plain "fuse" type does not name its program, so the source is the only hint: "/srv/game" is
  // taken for a local folder passed through, while a source that does not start with a slash goes
  // on to the "cannot tell" case below. The test for empty guards the look at the first character.
  bool localSource = !mount.source.empty() && mount.source[0] == '/';
  if (type == "fuse.bindfs" || (type == "fuse" && localSource)) {
    return {Warning("file system", Where(mount) +
                                       ": a FUSE mount of a local folder (as bindfs makes) keeps "
                                       "POSIX locks to itself; programs that use " +
                                       mount.source +
                                       " directly, or other machines, do not see them")};
  }
  // rfind with position 0 can match only at the start, so this is a prefix test for
  // "fuse.anything".
  if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0) {
    return {Warning("file system", Where(mount) + ": cannot tell whether this FUSE file system "
                                                  "passes POSIX locks on")};
  }
  if (OneOf(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "zfs", "f2fs", "jfs",
                   "reiserfs", "overlay", "vfat", "exfat", "ntfs3"})) {
    return {Ok("file system", Where(mount) + ": a local file system; the locks reach every "
                                             "process on this machine")};
  }
  if (OneOf(type, {"ceph", "ocfs2", "gfs2"})) {
    return {Ok("file system", Where(mount) + ": a cluster file system with shared locks")};
  }
  return {Warning("file system", Where(mount) +
                                     ": cannot tell whether it carries byte-range locks between "
                                     "machines")};
}

// The worst level wins, whatever the order of the items. An error sets its status outright, and a
// warning counts only while the status is still kStatusDone: ok, error, warning ends as
// kStatusCheckErrors, and ok, warning, ok as kStatusWarnings.
int CheckExitStatus(const std::vector<CheckItem>& items) {
  int status = kStatusDone;
  for (const CheckItem& item : items) {
    if (item.level == CheckLevel::kError) status = kStatusCheckErrors;
    if (item.level == CheckLevel::kWarning && status == kStatusDone) status = kStatusWarnings;
  }
  return status;
}

std::string FormatCheckItem(const CheckItem& item) {
  const char* level = item.level == CheckLevel::kOk        ? "ok"
                      : item.level == CheckLevel::kWarning ? "warning"
                                                           : "error";
  return std::string(level) + "\t" + item.item + "\t" + item.detail + "\n";
}

namespace {

std::string Shown(const Str& dosText) {
  return Cp437ToUtf8(dosText.view());
}

// Looks for a problem before loading, so a faulty map is reported as an item and LoadDriveMap is
// not called on it. On success the map is loaded here, ahead of the checks that turn DOS names
// into host paths. The detail lists the mapped drives, for instance "C: /srv/game, D: /home/door".
CheckItem CheckDriveMap() {
  std::string problem = DriveMapProblem();
  if (!problem.empty()) return Error("drive map", problem);
  LoadDriveMap();
  std::string drives;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (!DriveExists(drive)) continue;
    if (!drives.empty()) drives += ", ";
    // 'A' + drive is an int, so it is cast back to a character: drive 2 gives "C".
    drives += std::string(1, static_cast<char>('A' + drive)) + ": " + DriveRoot(drive);
  }
  return Ok("drive map", drives);
}

// The game directory in the form the sysop gave it, as the game (under its
// DOS emulator's drives) sees it, and on this machine.
CheckItem CheckGameDir(const std::string& asGiven, std::string& hostGameDir) {
  const Str& gameDir = gInstaller.gameDir;
  hostGameDir = HostPathOf(gameDir);
  if (hostGameDir.empty())
    return Error("game directory", asGiven + " is on a drive that is not mapped");
  if (!HostFileStatus(hostGameDir).isDirectory) {
    return Error("game directory", asGiven + " (" + hostGameDir + ") is not there");
  }
  // From here on the path is the canonical one, and the DOS form, the mount lookup and the process
  // scan all start from it.
  hostGameDir = CanonicalHostPath(hostGameDir);
  Str dosForm = HostToDosPath(hostGameDir);
  // The game directory is shown with a trailing backslash, added only when the conversion left it
  // off. Testing for empty first keeps back() from being called on an empty string.
  if (dosForm.empty() || dosForm.back() != '\\') dosForm += '\\';
  return Ok("game directory", asGiven + ": the game sees it as " + Shown(dosForm) +
                                  ", this machine as " + hostGameDir);
}

// Reads every record as the planet table does, without stopping on a failure.
CheckItem CheckPlanetFile() {
  // Simple joining works because gInstaller.gameDir ends in a backslash; the MAIL name is made in
  // the same way.
  Str name = gInstaller.gameDir + "PLANETS.DAT";
  HostFileInfo info = HostFileStatus(HostPathOf(name));
  if (!info.isRegular) {
    return Error("planet file", "no PLANETS.DAT in " + Shown(gInstaller.gameDir) +
                                    " (the game's configuration program makes it)");
  }
  long long records = info.size / kPlanetRecordSize;
  long long tail = info.size % kPlanetRecordSize;
  // An empty file gives 0 records and no tail, so it needs a test of its own. A file of two
  // records and 5 stray bytes gives records 2 and tail 5, and is refused although two records
  // could be read.
  if (records == 0 || tail != 0) {
    return Error("planet file", "PLANETS.DAT holds " + std::to_string(info.size) +
                                    " bytes, not a whole number of " +
                                    std::to_string(kPlanetRecordSize) +
                                    "-byte records: install and uninstall stop reading it");
  }
  RecordFile file;
  // Set before the open it is meant for: read access that denies nothing to others, so that
  // looking at the planet file does not shut out a running game.
  SetShareMode(ShareReadDenyNone);
  AssignRecords(file, name);
  OpenRecords(file, kPlanetRecordSize);
  // `code` holds the first failure from here on. If the open failed, the loop below is never
  // entered, and a failed read leaves it before the record is looked at.
  int code = LastIoResult();
  int deleted = 0;
  std::string names;
  for (long long planet = 1; code == 0 && planet <= records; ++planet) {
    ReadRecord(file, gInstaller.scratchRecord);
    code = LastIoResult();
    if (code != 0) break;
    if (RecordPlanetDeleted(gInstaller.scratchRecord)) ++deleted;
    // Only the first three planets are named, to keep the item on a readable line. A file of 5
    // records shows "1 ..., 2 ..., 3 ..." and then the ", ..." added to the detail below; a file
    // of 3 shows no dots.
    if (planet <= 3) {
      names += (planet > 1 ? ", " : "") + std::to_string(planet) + " " +
               Cp437ToUtf8(RecordPlanetName(gInstaller.scratchRecord));
    }
  }
  CloseRecords(file);
  // Fetches the result of the close and drops it: `code` still tells how the open and the reads
  // went, and that is what gets reported.
  LastIoResult();
  if (code != 0) {
    return Error("planet file", "PLANETS.DAT cannot be read: DOS error " + std::to_string(code) +
                                    " " + Shown(ErrorText(static_cast<std::uint16_t>(code))));
  }
  std::string detail = std::to_string(records) + " planets (" + names +
                       (records > 3 ? ", ..." : "") + "), " + std::to_string(deleted) + " deleted";
  // More records than the planet table holds is no damage, only a limit on the choice, so it is a
  // warning and the full detail is kept in front of it.
  if (records > kPlanetTableSize) {
    return Warning("planet file",
                   detail + "; only planets " + ChoosablePlanets() + " can be chosen");
  }
  return Ok("planet file", detail);
}

// `mailThere` says only that MAIL is a folder, not that it can be written: it stays true when one
// of the permission errors below is returned, so the module lists are still read and the sharing
// probe still uses MAIL. A missing MAIL is only a warning, because installing creates it; a file
// of that name is an error.
CheckItem CheckMailDir(const std::string& hostGameDir, bool& mailThere) {
  Str mail = gInstaller.gameDir + "MAIL";
  std::string hostMail = HostPathOf(mail);
  HostFileInfo info = HostFileStatus(hostMail);
  mailThere = info.isDirectory;
  if (!info.exists) {
    return Warning("MAIL", Shown(mail) +
                               " is not there; the first install or uninstall "
                               "creates it");
  }
  if (!info.isDirectory) return Error("MAIL", Shown(mail) + " is not a folder");
  // Two accounts matter here. The owner of the game folder stands for the account the game runs
  // under and is judged from the folder's file status; the account running this check is tried
  // separately with DirExists.
  unsigned owner = HostFileStatus(hostGameDir).owner;
  if (!AccountMayWrite(owner, info)) {
    return Error("MAIL", Shown(mail) + ": " + AccountName(owner) +
                             ", who owns the game folder, cannot write it");
  }
  if (!DirExists(mail)) {
    return Error("MAIL", Shown(mail) + ": this account cannot create files in it");
  }
  return Ok("MAIL", Shown(mail) + " is writable by " + AccountName(owner) +
                        ", who owns the game folder, and by this account");
}

// Gives two items that do not depend on each other: whether KORVA.EXE is there, and whether its
// path can be used in a module line. The second is worked out even when the program is missing, so
// both troubles show in one run.
std::vector<CheckItem> CheckDoorFolder() {
  std::vector<CheckItem> items;
  const Str& door = gInstaller.programDir;
  std::string hostDoor = HostPathOf(door);
  Str program = door + "KORVA.EXE";
  if (!HostFileStatus(HostPathOf(program)).isRegular) {
    items.push_back(Error("door folder", Shown(door) + " (" + hostDoor +
                                             ") holds no KORVA.EXE: run korvacfg beside it"));
  } else {
    items.push_back(Ok("door folder", Shown(door) + " is " + hostDoor + ", with KORVA.EXE"));
  }
  Str entry = ModuleEntry();
  // An empty entry is how ModuleEntry says that the line does not fit, so this comes before the
  // path's own limit. A path of 79 characters passes the next test, one of 80 is an error even
  // though its line would fit.
  if (entry.empty()) {
    items.push_back(Error("module line",
                          "the path of KORVA.EXE is too long for the module's "
                          "line (255 characters)"));
  } else if (program.size() > kDosNameLimit) {
    items.push_back(Error("module line", Shown(program) + " has " + std::to_string(program.size()) +
                                             " characters; DOS opens at most 79"));
  } else {
    items.push_back(Ok("module line", Shown(program) + " (" + std::to_string(program.size()) +
                                          " characters), line of " + std::to_string(entry.size())));
  }
  return items;
}

std::vector<CheckItem> CheckFileSystem(const std::string& hostGameDir) {
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* mount = MountHolding(table, hostGameDir);
  // The pointer is null when no mount holds the folder. Otherwise it points into `table`, which
  // must therefore outlive its use.
  if (mount == nullptr) {
    return {Warning("file system", "cannot tell: " + hostGameDir +
                                       " is in no mount of the "
                                       "mount table")};
  }
  GlusterClientView gluster;
  // The client is looked at only for a GlusterFS mount; for other types the empty view is passed
  // on and JudgeFileSystem does not use it.
  if (mount->fsType == "fuse.glusterfs") gluster = ViewGlusterClient(mount->mountPoint);
  return JudgeFileSystem(*mount, gluster);
}

// Tries the locks in the folder where the module lists are, or in the game directory itself while
// MAIL does not exist yet. Any verdict other than kWorks is an error, with the probe's own
// explanation as the detail.
CheckItem CheckSharing(bool mailThere) {
  Str folder = gInstaller.gameDir + "MAIL";
  if (!mailThere) {
    folder = gInstaller.gameDir;
    folder.PopBack();  // no trailing backslash
  }
  SharingProbeResult result = ProbeSharing(folder);
  std::string where = " in " + Shown(folder);
  if (result.verdict == SharingProbe::kWorks) return Ok("sharing locks", result.detail + where);
  return Error("sharing locks", result.detail + where);
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string ProcessLabel(const GameProcess& process) {
  std::string name = EmulatorName(process);
  // Falls back step by step: the emulator's name, then the program's name, then "a program", so
  // the label is never left without a subject.
  if (name.empty()) name = process.program.empty() ? "a program" : process.program;
  return name + " (pid " + std::to_string(process.pid) + ", " + AccountName(process.uid) + ")";
}

// "has PLANETS.DAT, MAIL/IGM1.DAT open", "works in the game folder", or both.
std::string WhatItHolds(const GameProcess& process) {
  std::string text = process.heldPaths.empty() ? "" : "has " + Listed(process.heldPaths) + " open";
  if (!process.worksInGame) return text;
  return text + (text.empty() ? "" : " and ") + "works in the game folder";
}

// The tests run from the gravest to the mildest and the first that applies decides. A process that
// shares nothing is reported as such even if it also runs in another mount namespace. The DOSBox-X
// remark only lengthens an ok item.
CheckItem JudgeGameProcess(const GameProcess& process) {
  std::string detail = ProcessLabel(process) + " " + WhatItHolds(process);
  if (SharesNothing(process)) return Warning("game process", EmulatorWarning(process));
  if (process.otherMountNamespace) {
    return Warning("game process",
                   detail +
                       " and runs in another mount namespace (a service's PrivateTmp, a "
                       "container): a dosemu2 there keeps its share locks in a /tmp that this "
                       "program does not see");
  }
  if (process.emulator == EmulatorKind::kDosboxX) {
    detail +=
        "; its deny-read, deny-write and deny-all opens are seen, not its compatibility "
        "and deny-none ones";
  }
  return Ok("game process", detail);
}

std::string Processes(long count) {
  return std::to_string(count) + (count == 1 ? " process" : " processes");
}

// The processes that have the game's files or folder open, and what this
// account cannot see of them.
std::vector<CheckItem> CheckGameProcesses(const std::string& hostGameDir,
                                          const GameProcessScan& scan) {
  // With no process list an empty set of holders would look like "nobody has the files open", so
  // the check stops here with a warning.
  if (!scan.procSeen) {
    return {Warning("game processes", "cannot tell: the process list cannot be read")};
  }
  std::vector<CheckItem> items;
  for (const GameProcess& process : scan.holders) items.push_back(JudgeGameProcess(process));
  // An ordinary user under hidepid= sees none of the other accounts' processes.
  if (!scan.hidepid.empty() && scan.hidepid != "0" && scan.hidepid != "off" && geteuid() != 0) {
    items.push_back(Warning("game processes",
                            "/proc is mounted with hidepid=" + scan.hidepid +
                                ": the processes of other accounts are hidden from this one; run "
                                "korvacfg check as root to see which of them hold the game's "
                                "files"));
    return items;
  }
  unsigned owner = HostFileStatus(hostGameDir).owner;
  // The list has one uid for each process that could not be looked into, so counting the owner's
  // uid gives a number of processes. With uids 1000, 1000, 33 and owner 1000 the result is 2, and
  // the warning speaks of 2 processes.
  long ownersUnseen = std::count(scan.unseenUids.begin(), scan.unseenUids.end(), owner);
  if (ownersUnseen > 0) {
    items.push_back(Warning("game processes",
                            Processes(ownersUnseen) + " of " + AccountName(owner) +
                                ", who owns the game folder, cannot be looked into from this "
                                "account: run korvacfg check as root to see which of them hold "
                                "the game's files"));
  } else if (scan.holders.empty()) {
    std::string unseen = scan.unseenUids.empty()
                             ? ""
                             : " (the open files of " +
                                   Processes(static_cast<long>(scan.unseenUids.size())) +
                                   " of other accounts cannot be seen from here)";
    items.push_back(
        Ok("game processes", "no other program has the game's files or folder open" + unseen));
  }
  return items;
}

// Returns an empty text for a list with nothing to report, which the caller takes as "no item".
// Both facts can hold for one list and are then joined with "; ".
std::string ListFacts(const ListSummary& summary) {
  std::string facts;
  if (summary.tornEnd) {
    facts = "a torn end of " + std::to_string(summary.tornLength) +
            " bytes after its last line (NUL bytes or the start of this module's line, left by "
            "a write cut short), which counts for nothing; the next install cuts it off, an "
            "uninstall leaves it out";
  }
  if (summary.nulLines > 0) {
    if (!facts.empty()) facts += "; ";
    facts += std::to_string(summary.nulLines) + (summary.nulLines == 1 ? " line" : " lines") +
             " of NUL bytes only, which the game counts as modules";
  }
  return facts;
}

// Every planet's module list, read as the install reads it, for what a write
// cut short leaves behind. Nothing is changed.
std::vector<CheckItem> CheckModuleLists() {
  std::vector<CheckItem> items;
  int read = 0;
  // Goes through all the planet numbers of the table, not just the records in PLANETS.DAT, and
  // skips those without a list.
  for (std::int32_t planet = 1; planet <= kPlanetTableSize; ++planet) {
    Str list = ModuleListName(planet);
    if (!FileExists(list)) continue;
    ListSummary summary = SummarizeModuleList(list);
    // Fetched straight after the read, before another file operation can put its own result in
    // place. A list that fails counts as looked at, but its summary is not used.
    int code = LastIoResult();
    ++read;
    if (code != 0) {
      items.push_back(Warning(
          "module list", Shown(list) + " cannot be read: DOS error " + std::to_string(code) + " " +
                             Shown(ErrorText(static_cast<std::uint16_t>(code)))));
      continue;
    }
    std::string facts = ListFacts(summary);
    if (!facts.empty()) items.push_back(Warning("module list", Shown(list) + ": " + facts));
  }
  // Healthy lists give no items of their own: one ok line stands for them all, and only when no
  // list had anything to report. With no lists at all it says "0 lists".
  if (items.empty()) {
    items.push_back(Ok("module lists", std::to_string(read) + (read == 1 ? " list" : " lists") +
                                           " read: no torn end, no line of NUL bytes"));
  }
  return items;
}

}  // namespace

std::string EmulatorWarning(const GameProcess& process) {
  // Only DOSBox-X gets the addition about its setting; other emulators that share nothing are
  // named without a reason.
  std::string why = process.emulator == EmulatorKind::kDosboxX ? " with [dos] share off" : "";
  return ProcessLabel(process) + why + " " + WhatItHolds(process) +
         "; it shares nothing with other programs: it does not see what "
         "KORVACFG opens, nor does KORVACFG see what it opens or locks. Stop the game on that "
         "node while installing or removing the module";
}

std::vector<std::string> EmulatorWarnings(const GameProcessScan& scan) {
  std::vector<std::string> warnings;
  for (const GameProcess& process : scan.holders) {
    if (SharesNothing(process)) warnings.push_back(EmulatorWarning(process));
  }
  return warnings;
}

// Does not stop at the first error: the door folder is checked even when the game directory is
// missing, so one run shows as much as it can. Checks that need the game directory are skipped
// without it, since they would only repeat the same failure under other names.
std::vector<CheckItem> RunHealthCheck(const std::string& gameDirAsGiven) {
  std::vector<CheckItem> items;
  items.push_back(CheckDriveMap());
  std::string hostGameDir;
  items.push_back(CheckGameDir(gameDirAsGiven, hostGameDir));
  // Must follow the push of the game directory's item at once, because it reads the last item in
  // the list.
  bool gameThere = items.back().level == CheckLevel::kOk;
  if (gameThere) items.push_back(CheckPlanetFile());
  bool mailThere = false;
  if (gameThere) items.push_back(CheckMailDir(hostGameDir, mailThere));
  // `mailThere` stays false when the game directory is missing, so this test covers that case as
  // well.
  if (mailThere) {
    for (CheckItem& item : CheckModuleLists()) items.push_back(item);
  }
  for (CheckItem& item : CheckDoorFolder()) items.push_back(item);
  if (gameThere) {
    for (CheckItem& item : CheckFileSystem(hostGameDir)) items.push_back(item);
    items.push_back(CheckSharing(mailThere));
    // One scan serves both checks below, so they judge the same set of processes even if programs
    // start or stop in between.
    GameProcessScan scan = ScanGameProcesses(hostGameDir);
    for (CheckItem& item : CheckGameProcesses(hostGameDir, scan)) items.push_back(item);
    for (CheckItem& item : CheckDosemuShare(hostGameDir, scan)) items.push_back(item);
  }
  return items;
}
