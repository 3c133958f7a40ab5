#include "files/file_utils.h"

#include <string>

#include "console/console_services.h"
#include "files/dos_services.h"
#include "files/shared_driver.h"
#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/io_result.h"

WarbleState gWarble;

namespace {

// Whether the text before the append position ends inside a line: a list
// edited by hand may lack the line end of its last line.
bool EndsInsideLine(int handle) {
  std::int32_t here = HandleSeek(handle, 0, kSeekFromCurrent);
  if (here <= 0) return false;
  std::uint8_t last[2] = {0, 0};
  std::int32_t from = here >= 2 ? here - 2 : 0;
  bool read = HandleSeek(handle, from, kSeekFromStart) >= 0 &&
              HandleRead(handle, last, static_cast<std::uint16_t>(here - from)) == here - from;
  HandleSeek(handle, here, kSeekFromStart);
  std::uint8_t end = last[here - from - 1];
  bool lineEnd = end == '\r' || (end == '\n' && here - from == 2 && last[0] == '\r');
  return read && !lineEnd;
}

// Opens the file for reading only to learn whether it can be, beside any
// others that allow reading (share kind deny-none), and closes it again. The
// open's code: 0 when it opened, 2 or 3 when there is no such file, else why it
// cannot be opened. A failed close stops the program at `place`. The share
// kind stays deny-none.
int ReadBesideOthersCode(const Str& fileName, const char* place) {
  SetShareMode(ShareReadDenyNone);
  RecordFile file;
  AssignRecords(file, fileName);
  OpenRecords(file, 1);
  int code = LastIoResult();
  if (code == 0) {
    CloseRecords(file);
    CheckIo(place);
  }
  return code;
}

}  // namespace

void AppendLine(const Str& line, const Str& fileName, AppendOptions options) {
  TextFile file;
  AssignShared(file, fileName);
  int code = ReadBesideOthersCode(fileName, "AppendLine");
  SetShareMode(ShareReadWrite);
  if (code != 0 && code != kDosFileNotFound && code != kDosPathNotFound) {
    // The file is there but another program holds it against this test: it
    // must not be created anew (emptied). Nothing is written; the code stays
    // pending for the caller.
    return SetIoResult(code);
  }
  if (code == 0) {
    gSharedDriver.appendKeep = options.keepBytes;
    gSharedDriver.appendSynced = options.synced;
    OpenTextAppend(file);
    // The new line must not run into the last one, which would then be taken
    // for this line (and removed with it).
    if (file.mode != TextMode::kClosed && EndsInsideLine(file.handle)) WriteLineEnd(file);
  } else {
    // A new file's append is the same step: its length before is 0.
    gSharedDriver.appendSynced = options.synced;
    OpenTextAppend(file);
  }
  WriteText(file, line);
  WriteLineEnd(file);
  if (file.mode != TextMode::kClosed) CloseText(file);
}

bool FileExists(const Str& fileName) {
  return ReadBesideOthersCode(fileName, "FileExists") == 0;
}

void EraseFile(const Str& fileName) {
  if (!FileExists(fileName)) return;
  RecordFile file;
  AssignRecords(file, fileName);
  RemoveFile(file);
}

namespace {

// What a probe file holds, so that one a killed run left behind is known for
// what it is and a file of the sysop's of the same name is not.
const char* const kProbeMark = "KORVACFG probe";

// The code of a compatibility-mode open for reading, as the game itself opens
// a file, closed again at once (a failed close is passed over): 0, 2 when
// there is no such file, 5 or 32 when another program holds it. `leftProbe` says
// whether the file's first line is the probe's mark.
int CompatibilityReadCode(const Str& fileName, bool& leftProbe) {
  TextFile probe;
  AssignText(probe, fileName);
  OpenTextRead(probe);
  int code = LastIoResult();
  leftProbe = false;
  if (code == 0) {
    Str line;
    ReadLine(probe, line);
    leftProbe = LastIoResult() == 0 && line == Str(kProbeMark);
    CloseText(probe);
    LastIoResult();
  }
  return code;
}

// A probe name in `directory` that nothing has: TEST.TST where it is free, else
// TEST1.TST, TEST2.TST ... A name that anything holds, a file another program
// has open, a link or a FIFO, is passed over and left alone. A probe file
// that nothing holds, as a run that was killed leaves it, is used again (and
// removed with this probe). Empty when the directory cannot be looked into.
Str FreeProbeName(const Str& directory) {
  for (int n = 0; n < 100; ++n) {
    Str name = directory + "\\TEST" + (n == 0 ? Str() : Str(std::to_string(n))) + ".TST";
    bool leftProbe;
    int code = CompatibilityReadCode(name, leftProbe);
    if (code == kDosFileNotFound || (code == 0 && leftProbe)) return name;  // free, or ours
    if (code != 0 && code != kDosAccessDenied && code != kDosSharingViolation) {
      return Str();  // no such directory
    }
  }
  return Str();
}

bool ProbeDir(const Str& directory) {
  Str scratch = FreeProbeName(directory);
  // What the probe passed over is no failure of the directory.
  ForgetFileRefusal();
  if (scratch.empty()) return false;
  TextFile file;
  AssignShared(file, scratch);
  OpenTextWrite(file);
  if (LastIoResult() != 0) return false;
  DosMarkScratch(file.handle);  // gone at the end, however the program ends
  WriteText(file, Str(kProbeMark));
  WriteLineEnd(file);
  if (file.transferFunction(file) != 0) {
    // No room for the mark: a full disk takes no new file.
    CloseText(file);
    LastIoResult();
    DosDelete(scratch, FolderSync::kSkip);
    ForgetFileRefusal();
    return false;
  }
  CloseText(file);
  CheckIo("DirExists");
  // The probe's name is not kept through a power cut: no folder sync.
  SetIoResult(DosDelete(scratch, FolderSync::kSkip));
  return true;
}

}  // namespace

// The probe's look, write and removal see one folder, held for all of them.
bool DirExists(const Str& directory) {
  DosBeginFolderStep();
  bool exists = ProbeDir(directory);
  DosEndFolderStep();
  return exists;
}

void DiscardScratchFile(const Str& fileName) {
  int failure = LastIoResult();
  std::string reason = TakeFileRefusal();
  const bool held = gDosHandles.lastRefusalShared;
  EraseFile(fileName);
  LastIoResult();  // the step's own failure is the one to report
  PutBackFileRefusal(reason);
  gDosHandles.lastRefusalShared = held;
  SetIoResult(failure);
}

void MakeDir(const Str& path) {
  Str start = CurrentDir(0);
  std::string full = path.str();
  for (char& c : full) {
    if (c == '/') c = '\\';
  }
  if (full.empty() || full.back() != '\\') full += '\\';
  if (full.size() >= 2 && full[1] == ':') {
    ChangeDir(Str(full.substr(0, 2)));
    CheckIo("MakeDir");
  } else if (full[0] == '\\') {
    full = start.str().substr(0, 2) + full;  // from the root of the current drive
  } else {
    std::string base = start.str();
    if (base.empty() || base.back() != '\\') base += '\\';
    full = base + full;
  }
  // Every directory along the path, from the one below the drive on; the part
  // before the first backslash (the drive) is never entered or created.
  bool first = true;
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] != '\\') continue;
    if (first) {
      first = false;
      continue;
    }
    if (full[i - 1] == '\\') continue;  // repeated separators count as one
    Str directory(full.substr(0, i));
    ChangeDir(directory);
    if (LastIoResult() != 0) {
      CreateDir(directory);
      // A directory that cannot be made keeps the reason pending (a read-only
      // file system, no right to write): nothing below it can be made either.
      if (IoPending()) break;
      ChangeDir(directory);
    }
  }
  int failure = LastIoResult();
  ChangeDir(start);
  SetIoResult(failure);
}

Str ProgramDir() {
  Str path = ProgramPath();
  std::size_t slash = path.view().find_last_of('\\');
  if (slash != std::string_view::npos) path.Truncate(slash + 1);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

std::uint32_t WarbleRandom(std::uint32_t k) {
  gWarble.randomState = gWarble.randomState * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(gWarble.randomState) * k) >> 32);
}

void Warble() {
  std::uint32_t frequency = WarbleRandom(2000) + 50;
  std::uint32_t target = WarbleRandom(2000) + 50;
  std::uint32_t step = WarbleRandom(30) + 2;
  std::uint32_t count = WarbleRandom(20) + 20;
  for (std::uint32_t tone = 0; tone <= count; ++tone) {
    StartTone(frequency);
    frequency = frequency < target ? frequency + step : frequency - step;
    Pause(10);
    StopTone();
  }
}
