#include "files/shared_driver.h"

#include <string>

#include "platform/dos_codes.h"
#include "platform/dos_handles.h"

SharedDriverState gSharedDriver;

namespace {

struct ShareModes {
  std::uint8_t dos3;
  std::uint8_t dos2;
};

constexpr ShareModes kShareModes[] = {
    {0x20, 0x00},  // ShareReadDenyWrite
    {0x11, 0x01},  // ShareWriteDenyAll
    {0x02, 0x02},  // ShareReadWrite
    {0x40, 0x00},  // ShareReadDenyNone
    {0x41, 0x01},  // ShareWriteDenyNone
};

}  // namespace

void SetShareMode(std::uint8_t kind) {
  bool sharing = (DosVersion() & 0xFF) >= 3;
  if (kind > ShareWriteDenyNone) return;
  gFileServices.openMode = sharing ? kShareModes[kind].dos3 : kShareModes[kind].dos2;
}

void AssignShared(TextFile& file, const Str& name) {
  AssignText(file, name);
  file.openFunction = SharedOpen;
  gSharedDriver.sharedPath = name;
}

// ---- Handle wrappers --------------------------------------------------------

int HandleOpen(const Str& name, std::uint8_t mode) {
  gSharedDriver.sharedError = 0;
  int handle = -1;
  if (int code = DosOpen(name, mode, handle)) {
    gSharedDriver.sharedError = static_cast<std::uint16_t>(code);
    return -1;
  }
  return handle;
}

int HandleCreate(const Str& name) {
  int handle = -1;
  if (int code = DosCreate(name, handle)) {
    gSharedDriver.sharedError = static_cast<std::uint16_t>(code);
    return -1;
  }
  return handle;
}

std::int32_t HandleSeek(int handle, std::int32_t offset, int origin) {
  std::uint32_t position = 0;
  if (DosSeek(handle, offset, static_cast<SeekOrigin>(origin), position) != 0) return -1;
  return static_cast<std::int32_t>(position);
}

std::uint16_t HandleRead(int handle, void* buffer, std::uint16_t count) {
  std::uint32_t got = 0;
  if (DosRead(handle, buffer, count, got) != 0) return 0;  // nothing but file data
  return static_cast<std::uint16_t>(got);
}

int HandleWrite(int handle, const void* buffer, std::uint16_t count) {
  int code = DosWrite(handle, buffer, count);
  // A write into a record another program has locked is refused, not failed.
  if (code == kDosAccessDenied) return code;
  return code == 0 ? 0 : kDiskWriteError;
}

int HandleClose(int handle) {
  return DosClose(handle) == 0 ? 0 : kDiskWriteError;
}

// ---- Whole-or-nothing appends -----------------------------------------------

namespace {

// Cuts the file to the bytes the caller keeps (never lengthens it), then notes
// where the append will write and what it will write over. 0, or the cut's
// code, or 5 when the file's last block is locked.
int PrepareAppend(int handle) {
  std::int32_t keep = gSharedDriver.appendKeep;
  gSharedDriver.appendKeep = kKeepWholeFile;
  AppendUndo& undo = gSharedDriver.append;
  undo = AppendUndo{};
  undo.synced = gSharedDriver.appendSynced;
  gSharedDriver.appendSynced = true;
  std::int32_t size = HandleSeek(handle, 0, kSeekFromEnd);
  if (keep >= 0 && size > keep) {
    if (int code = DosTruncate(handle, static_cast<std::uint32_t>(keep))) return code;
    size = keep;
  }
  // A last block that the game has locked is being changed: nothing is appended.
  if (int refused = PositionForAppend(handle)) return refused;
  undo.handle = handle;
  undo.start = HandleSeek(handle, 0, kSeekFromCurrent);
  undo.size = size < 0 ? undo.start : size;
  if (undo.start >= 0 && undo.size > undo.start && undo.size - undo.start <= kAppendBlock) {
    undo.saved =
        HandleRead(handle, undo.savedBytes, static_cast<std::uint16_t>(undo.size - undo.start));
    HandleSeek(handle, undo.start, kSeekFromStart);
  }
  return 0;
}

// What an undo made of the file.
enum class Undone {
  kWhole,     // byte for byte as it was
  kTextOnly,  // its text as it was, but cut at the ^Z it had (that could not be put back)
  kNot,       // the undo failed
};

// Puts the file back as it was before the append: its old length, the bytes
// written over put back in place (which takes no new room on a full disk), all
// of it synced. Where those bytes cannot be put back, the file is cut where the
// append began: its text then reads as before, without the ^Z and what lay
// behind it.
Undone UndoAppend(const AppendUndo& undo) {
  if (undo.start < 0) return Undone::kNot;
  if (DosTruncate(undo.handle, static_cast<std::uint32_t>(undo.size)) != 0) return Undone::kNot;
  Undone result = Undone::kWhole;
  if (undo.saved > 0 && (HandleSeek(undo.handle, undo.start, kSeekFromStart) != undo.start ||
                         DosWrite(undo.handle, undo.savedBytes, undo.saved) != 0)) {
    if (DosTruncate(undo.handle, static_cast<std::uint32_t>(undo.start)) != 0) return Undone::kNot;
    result = Undone::kTextOnly;
  }
  if (undo.synced && DosDataSync(undo.handle) != 0) return Undone::kNot;
  return result;
}

// The line that says what became of a failed append's file.
std::string AppendFailureLine(const Str& name, const std::string& reason, bool syncFailed,
                              Undone undone) {
  std::string file = "File " + name.str();
  switch (undone) {
    case Undone::kNot:
      return file + " may be damaged: " + reason + ", and the append could not be undone.";
    case Undone::kTextOnly:
      return file + " not changed but for its end mark: " + reason + ".";
    case Undone::kWhole:
      break;
  }
  if (syncFailed) return file + " may not be on disk: it could not be synced (" + reason + ").";
  return file + " not changed: " + reason + ".";
}

// Ends an append: synced when every write went through, else undone. 0 or 101.
int FinishAppend(TextFile& file) {
  AppendUndo undo = gSharedDriver.append;
  gSharedDriver.append = AppendUndo{};
  int failure = undo.failure;
  bool syncFailed = false;
  if (failure == 0 && undo.synced) {
    failure = DosDataSync(file.handle);
    syncFailed = failure != 0;
  }
  if (failure == 0) return 0;
  std::string reason = TakeWriteFailure();
  if (reason.empty()) reason = "a write failed";
  Undone undone = UndoAppend(undo);
  TakeWriteFailure();  // the undo's own reason is not the cause
  PutBackFileRefusal(AppendFailureLine(file.name, reason, syncFailed, undone));
  return failure;
}

bool Appending(const TextFile& file) {
  return file.handle >= 0 && gSharedDriver.append.handle == file.handle;
}

}  // namespace

// ---- Driver functions ---------------------------------------------------------

int SharedOpen(TextFile& file) {
  file.closeFunction = SharedClose;
  file.flushFunction = SharedFlush;
  gSharedDriver.sharedPath = file.name;
  switch (file.mode) {
    case TextMode::kInput:
      SetShareMode(ShareReadDenyNone);
      file.handle = HandleOpen(gSharedDriver.sharedPath, OpenMode());
      file.transferFunction = SharedRead;
      break;
    case TextMode::kOutput:
      file.handle = HandleCreate(gSharedDriver.sharedPath);
      file.transferFunction = SharedWrite;
      break;
    case TextMode::kInOut:
      SetShareMode(ShareReadWrite);
      file.handle = HandleOpen(gSharedDriver.sharedPath, OpenMode());
      // Created only when it is not there: a file that another program holds
      // for a moment would be emptied by the create.
      if (file.handle == -1 && gSharedDriver.sharedError == kDosFileNotFound) {
        file.handle = HandleCreate(gSharedDriver.sharedPath);
      }
      if (file.handle != -1) {
        if (int code = PrepareAppend(file.handle)) {
          HandleClose(file.handle);
          file.handle = -1;
          gSharedDriver.sharedError = static_cast<std::uint16_t>(code);
        }
      }
      file.mode = TextMode::kOutput;
      file.transferFunction = SharedWrite;
      break;
    case TextMode::kClosed:
      break;
  }
  file.bufferPos = file.bufferEnd = 0;
  int result = file.handle == -1 ? gSharedDriver.sharedError : 0;
  SetShareMode(ShareReadWrite);
  return result;
}

int SharedRead(TextFile& file) {
  file.bufferEnd = HandleRead(file.handle, file.bufferPtr, file.bufferSize);
  file.bufferPos = 0;
  return 0;
}

int SharedWrite(TextFile& file) {
  // After a failed write of an append nothing more is written: it is undone.
  bool failedAppend = Appending(file) && gSharedDriver.append.failure != 0;
  int result = file.bufferPos == 0 || failedAppend
                   ? 0
                   : HandleWrite(file.handle, file.bufferPtr, file.bufferPos);
  if (result != 0 && Appending(file)) gSharedDriver.append.failure = result;
  file.bufferPos = file.bufferEnd = 0;
  return result;
}

int SharedFlush(TextFile&) {
  return 0;
}

int SharedClose(TextFile& file) {
  int finished = Appending(file) ? FinishAppend(file) : 0;
  int closed = HandleClose(file.handle);
  int result = finished != 0 ? finished : closed;
  file.bufferPos = file.bufferEnd = 0;
  SetShareMode(ShareReadWrite);
  return result;
}
