#include "files/dos_services.h"

#include <cstring>
#include <string>

#include "console/console_services.h"
#include "platform/clock.h"
#include "platform/dos_codes.h"
#include "platform/dos_handles.h"
#include "platform/io_result.h"
#include "platform/program_end.h"
#include "platform/terminal.h"
#include "platform/update_lock.h"

FileServicesState gFileServices;

std::uint8_t OpenMode() {
  return gFileServices.openMode;
}

namespace {

constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// ---- Text file plumbing -----------------------------------------------------

// 0 when the file may be read now, else the code that says why not.
int InputCheck(const TextFile& file) {
  if (file.openFunction == nullptr) return kFileNotAssigned;
  if (file.mode == TextMode::kClosed) return kFileNotOpen;
  if (file.mode != TextMode::kInput) return kFileNotOpenForInput;
  return 0;
}

int OutputCheck(const TextFile& file) {
  if (file.openFunction == nullptr) return kFileNotAssigned;
  if (file.mode == TextMode::kClosed) return kFileNotOpen;
  if (file.mode != TextMode::kOutput) return kFileNotOpenForOutput;
  return 0;
}

// The next byte without taking it; false at the end of the file or on failure.
bool PeekByte(TextFile& file, std::uint8_t& byte) {
  if (file.bufferPos >= file.bufferEnd) {
    int code = file.transferFunction(file);
    if (code != 0) {
      SetIoResult(code);
      return false;
    }
    if (file.bufferEnd == 0) return false;
  }
  byte = file.bufferPtr[file.bufferPos];
  return true;
}

void TakeByte(TextFile& file) {
  ++file.bufferPos;
}

// Where the first CR or ^Z is; each is looked for with memchr, which is fast
// on the long runs of a big file.
std::size_t FirstLineStop(std::string_view bytes) {
  const void* cr = std::memchr(bytes.data(), kCr, bytes.size());
  const std::size_t beforeCr =
      cr == nullptr ? bytes.size()
                    : static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
  const void* ctrlZ = std::memchr(bytes.data(), kCtrlZ, beforeCr);
  if (ctrlZ != nullptr)
    return static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - bytes.data());
  return cr == nullptr ? std::string_view::npos : beforeCr;
}

// Reads a line, past its line end, keeping at most `limit` of its characters.
void ReadLineInto(TextFile& file, std::string& kept, std::size_t limit) {
  kept.clear();
  if (IoPending()) return;
  if (int code = InputCheck(file)) return SetIoResult(code);
  std::uint8_t byte;
  while (PeekByte(file, byte) && byte != kCtrlZ) {
    TakeByte(file);
    if (byte == kCr) {
      if (PeekByte(file, byte) && byte == kLf) TakeByte(file);
      break;
    }
    if (kept.size() < limit) kept += static_cast<char>(byte);
  }
}

void OpenText(TextFile& file, TextMode mode) {
  if (file.openFunction == nullptr) return SetIoResult(kFileNotAssigned);
  if (file.mode != TextMode::kClosed) CloseText(file);
  file.mode = mode;
  file.bufferPos = file.bufferEnd = 0;
  if (int code = file.openFunction(file)) {
    file.mode = TextMode::kClosed;
    SetIoResult(code);
  }
}

void PutBytes(TextFile& file, std::string_view bytes) {
  if (IoPending()) return;
  if (int code = OutputCheck(file)) return SetIoResult(code);
  for (char c : bytes) {
    file.bufferPtr[file.bufferPos++] = static_cast<std::uint8_t>(c);
    if (file.bufferPos >= file.bufferSize) {
      if (int code = file.transferFunction(file)) return SetIoResult(code);
    }
  }
  SetIoResult(file.flushFunction(file));
}

// "-12", "+7", "$1F", "-$10": a whole 32-bit number or nothing.
bool ParseNumber(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hex digits give the 32-bit pattern: $FFFFFFFF is -1.
    auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    value =
        negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
    return true;
  }
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return true;
}

}  // namespace

// ---- Append position ----------------------------------------------------------

namespace {

constexpr std::uint32_t kAppendBlockSize = 128;

// The handle's new position, -1 when it could not be moved (or lies past 2^31).
std::int32_t SeekHandle(int handle, std::int32_t offset, SeekOrigin origin) {
  std::uint32_t position = 0;
  if (DosSeek(handle, offset, origin, position) != 0) return -1;
  return static_cast<std::int32_t>(position);
}

}  // namespace

int PositionForAppend(int handle) {
  std::int32_t size = SeekHandle(handle, 0, kSeekFromEnd);
  std::int32_t p = size - 1;
  if (size < 0 || p < 0) return 0;  // an empty file (or no size): writing starts where it is
  p -= p % static_cast<std::int32_t>(kAppendBlockSize);
  std::uint8_t block[kAppendBlockSize];
  std::uint32_t got = 0;
  int code = SeekHandle(handle, p, kSeekFromStart) < 0
                 ? kDiskReadError
                 : DosRead(handle, block, kAppendBlockSize, got);
  // A block that another program has locked is being changed: an append
  // behind it could land inside the record or split it.
  if (code == kDosAccessDenied) return code;
  if (code != 0 || got == 0) {
    // The last block could not be read: append at the end, never over data.
    SeekHandle(handle, 0, kSeekFromEnd);
    return 0;
  }
  for (std::uint32_t i = 0; i < got && block[i] != kCtrlZ; ++i) ++p;
  SeekHandle(handle, p, kSeekFromStart);
  return 0;
}

// ---- Disk driver ------------------------------------------------------------

int DiskOpen(TextFile& file) {
  file.transferFunction = file.mode == TextMode::kInput ? DiskRead : DiskWrite;
  file.flushFunction = DiskFlush;
  file.closeFunction = DiskClose;
  int code = 0;
  switch (file.mode) {
    case TextMode::kInput:
      code = DosOpen(file.name, kAccessRead | kShareCompatibility, file.handle);
      break;
    case TextMode::kOutput:
      code = DosCreate(file.name, file.handle);
      break;
    case TextMode::kInOut:
      code = DosOpen(file.name, kAccessReadWrite | kShareCompatibility, file.handle);
      if (code == 0 && (code = PositionForAppend(file.handle)) != 0) {
        DosClose(file.handle);  // its last block is locked: nothing is appended
        file.handle = -1;
      }
      file.mode = TextMode::kOutput;
      break;
    case TextMode::kClosed:
      code = kFileNotOpen;
      break;
  }
  file.bufferPos = file.bufferEnd = 0;
  return code;
}

int DiskRead(TextFile& file) {
  std::uint32_t got = 0;
  int code = DosRead(file.handle, file.bufferPtr, file.bufferSize, got);
  file.bufferPos = 0;
  file.bufferEnd = code == 0 ? static_cast<std::uint16_t>(got) : 0;
  // A record another program has locked is refused as DOS refuses it; the
  // text is not taken to end there.
  if (code == kDosAccessDenied) return code;
  return code == 0 ? 0 : kDiskReadError;
}

int DiskWrite(TextFile& file) {
  int code = DosWrite(file.handle, file.bufferPtr, file.bufferPos);
  file.bufferPos = file.bufferEnd = 0;
  return code;
}

int DiskFlush(TextFile&) {
  return 0;
}

int DiskClose(TextFile& file) {
  int code = DosClose(file.handle);
  file.bufferPos = file.bufferEnd = 0;
  return code;
}

// ---- Text files -------------------------------------------------------------

void AssignText(TextFile& file, const Str& name) {
  file.handle = -1;
  file.mode = TextMode::kClosed;
  file.bufferSize = kTextBufferSize;
  file.bufferPos = file.bufferEnd = 0;
  file.bufferPtr = file.buffer;
  file.openFunction = DiskOpen;
  file.transferFunction = file.flushFunction = file.closeFunction = nullptr;
  file.name = name;
}

void OpenTextRead(TextFile& file) {
  OpenText(file, TextMode::kInput);
}
void OpenTextWrite(TextFile& file) {
  OpenText(file, TextMode::kOutput);
}
void OpenTextAppend(TextFile& file) {
  OpenText(file, TextMode::kInOut);
}

void ReadLine(TextFile& file, Str& line) {
  std::string kept;
  ReadLineInto(file, kept, Str::kMaxLength);
  line = Str(kept);
}
void ReadWholeLine(TextFile& file, std::string& line) {
  ReadLineInto(file, line, std::string::npos);
}
void SkipLine(TextFile& file) {
  std::string skipped;
  ReadLineInto(file, skipped, 0);
}

void ReadNumber(TextFile& file, std::int32_t& value) {
  if (IoPending()) return;
  if (int code = InputCheck(file)) return SetIoResult(code);
  value = 0;
  std::uint8_t byte;
  while (PeekByte(file, byte) && byte <= ' ' && byte != kCtrlZ) TakeByte(file);
  std::string run;
  while (run.size() < 32 && PeekByte(file, byte) && byte > ' ') {
    run += static_cast<char>(byte);
    TakeByte(file);
  }
  if (IoPending() || run.empty()) return;
  if (!ParseNumber(run, value)) {
    value = 0;
    SetIoResult(kInvalidNumericFormat);
  }
}

bool EndOfText(TextFile& file) {
  if (IoPending()) return true;
  if (int code = InputCheck(file)) {
    SetIoResult(code);
    return true;
  }
  std::uint8_t byte;
  return !PeekByte(file, byte) || byte == kCtrlZ;
}

void SetTextBuffer(TextFile& file, std::uint8_t* buffer, std::uint16_t size) {
  file.bufferPtr = buffer;
  file.bufferSize = size;
}

LinePiece ReadLinePiece(TextFile& file) {
  LinePiece piece;
  piece.lineEnded = true;
  if (IoPending()) return piece;
  if (int code = InputCheck(file)) {
    SetIoResult(code);
    return piece;
  }
  std::uint8_t byte;
  if (!PeekByte(file, byte)) return piece;  // the end of the file (or a failure, pending)
  const auto* start = reinterpret_cast<const char*>(file.bufferPtr + file.bufferPos);
  const std::string_view held(start, file.bufferEnd - file.bufferPos);
  const std::size_t stop = FirstLineStop(held);
  if (stop == std::string_view::npos) {
    piece.bytes = held;
    piece.lineEnded = false;
    file.bufferPos = file.bufferEnd;
    return piece;
  }
  piece.bytes = held.substr(0, stop);
  if (held[stop] == static_cast<char>(kCtrlZ)) {
    file.bufferPos = static_cast<std::uint16_t>(file.bufferPos + stop);  // the ^Z stays
    return piece;
  }
  if (stop + 1 == held.size() && stop > 0) {
    // Looking past the CR would refill the buffer under the piece: the CR is
    // taken with the next piece.
    piece.lineEnded = false;
    file.bufferPos = static_cast<std::uint16_t>(file.bufferPos + stop);
    return piece;
  }
  file.bufferPos = static_cast<std::uint16_t>(file.bufferPos + stop + 1);
  piece.endBytes = 1;
  if (PeekByte(file, byte) && byte == kLf) {
    TakeByte(file);
    piece.endBytes = 2;
  }
  return piece;
}

void WriteText(TextFile& file, const Str& text) {
  PutBytes(file, text.view());
}
void WriteNumber(TextFile& file, std::int32_t number) {
  PutBytes(file, std::to_string(number));
}
void WriteLineEnd(TextFile& file) {
  PutBytes(file, "\r\n");
}

void CloseText(TextFile& file) {
  // A failure already pending (of the open or of a write) is the one to
  // report; an open file is still closed, so that its handle and share claims go.
  const bool pending = IoPending();
  auto report = [pending](int code) {
    if (!pending) SetIoResult(code);
  };
  if (file.openFunction == nullptr) return report(kFileNotAssigned);
  if (file.mode == TextMode::kClosed) return report(kFileNotOpen);
  if (file.mode == TextMode::kOutput) report(file.transferFunction(file));
  report(file.closeFunction(file));
  file.mode = TextMode::kClosed;
}

// ---- Record files -----------------------------------------------------------

namespace {

int RecordCheck(const RecordFile& file) {
  if (!file.assigned) return kFileNotAssigned;
  if (!file.open) return kFileNotOpen;
  return 0;
}

}  // namespace

void AssignRecords(RecordFile& file, const Str& name) {
  file.handle = -1;
  file.assigned = true;
  file.open = false;
  file.name = name;
}

void OpenRecords(RecordFile& file, std::uint16_t recordSize) {
  if (!file.assigned) return SetIoResult(kFileNotAssigned);
  if (file.open) CloseRecords(file);
  file.recordSize = recordSize == 0 ? 128 : recordSize;
  // The game's planet file may be a link the sysop made; it is only read.
  int code = DosOpen(file.name, OpenMode(), file.handle, LastLink::kFollowForReading);
  file.open = code == 0;
  SetIoResult(code);
}

std::int32_t RecordCount(RecordFile& file) {
  if (int code = RecordCheck(file)) {
    SetIoResult(code);
    return 0;
  }
  std::uint32_t here = 0, size = 0;
  int code = DosSeek(file.handle, 0, kSeekFromCurrent, here);
  if (code == 0) code = DosSeek(file.handle, 0, kSeekFromEnd, size);
  if (code == 0) code = DosSeek(file.handle, static_cast<std::int32_t>(here), kSeekFromStart, here);
  SetIoResult(code);
  return code == 0 ? static_cast<std::int32_t>(size / file.recordSize) : 0;
}

void SeekRecord(RecordFile& file, std::int32_t record) {
  if (int code = RecordCheck(file)) return SetIoResult(code);
  std::uint32_t position =
      static_cast<std::uint32_t>(record) * static_cast<std::uint32_t>(file.recordSize);
  SetIoResult(DosSeek(file.handle, static_cast<std::int32_t>(position), kSeekFromStart, position));
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (int code = RecordCheck(file)) return SetIoResult(code);
  std::uint32_t got = 0;
  int code = DosRead(file.handle, buffer, file.recordSize, got);
  if (code == 0 && got < file.recordSize) code = kDiskReadError;
  SetIoResult(code);
}

bool EndOfRecords(RecordFile& file) {
  if (int code = RecordCheck(file)) {
    SetIoResult(code);
    return true;
  }
  std::uint32_t here = 0, size = 0;
  int code = DosSeek(file.handle, 0, kSeekFromCurrent, here);
  if (code == 0) code = DosSeek(file.handle, 0, kSeekFromEnd, size);
  if (code == 0) code = DosSeek(file.handle, static_cast<std::int32_t>(here), kSeekFromStart, here);
  SetIoResult(code);
  return code != 0 || here >= size;
}

void CloseRecords(RecordFile& file) {
  if (int code = RecordCheck(file)) return SetIoResult(code);
  file.open = false;
  SetIoResult(DosClose(file.handle));
}

// ---- Files by name, directories, program path ------------------------------

void RemoveFile(TextFile& file) {
  if (file.openFunction == nullptr) return SetIoResult(kFileNotAssigned);
  SetIoResult(DosDelete(file.name));
}

void RemoveFile(RecordFile& file) {
  if (!file.assigned) return SetIoResult(kFileNotAssigned);
  SetIoResult(DosDelete(file.name));
}

void RenameFile(TextFile& file, const Str& newName) {
  if (file.openFunction == nullptr) return SetIoResult(kFileNotAssigned);
  int code = DosRename(file.name, newName);
  if (code == 0) file.name = newName;
  SetIoResult(code);
}

void RenameFile(RecordFile& file, const Str& newName) {
  if (!file.assigned) return SetIoResult(kFileNotAssigned);
  int code = DosRename(file.name, newName);
  if (code == 0) file.name = newName;
  SetIoResult(code);
}

void CreateDir(const Str& path) {
  SetIoResult(DosMakeDir(path));
}

void ChangeDir(const Str& path) {
  SetIoResult(DosChangeDir(path));
}

Str CurrentDir(std::uint8_t drive) {
  Str path;
  if (DosCurrentDir(drive, path) == 0) return path;
  // The root alone: of the drive asked for, or of the current one.
  char letter = static_cast<char>(drive >= 1 && drive <= 26 ? 'A' + drive - 1 : 'C');
  if (drive == 0 && DosCurrentDir(0, path) == 0 && !path.empty()) letter = path[0];
  return Str(std::string{letter, ':', '\\'});
}

Str ProgramPath() {
  return DosProgramPath();
}

// ---- Safe replacement -------------------------------------------------------

void WriteFileSynced(const Str& name, std::string_view bytes) {
  SyncedWrite file;
  BeginSyncedWrite(file, name);
  AddToSyncedWrite(file, bytes);
  EndSyncedWrite(file);
}

void BeginSyncedWrite(SyncedWrite& file, const Str& name) {
  file.name = name;
  file.code = DosCreate(name, file.handle);
  if (file.code != 0) {
    file.handle = -1;
    return;
  }
  // A copy that is to be renamed into place: gone at the end unless it was.
  DosMarkScratch(file.handle);
}

void AddToSyncedWrite(SyncedWrite& file, std::string_view bytes) {
  if (file.code != 0) return;
  file.code = DosWrite(file.handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CutSyncedWrite(SyncedWrite& file, std::uint32_t length) {
  if (file.code != 0) return;
  std::uint32_t position = 0;
  file.code = DosTruncate(file.handle, length);
  if (file.code == 0) {
    file.code = DosSeek(file.handle, static_cast<std::int32_t>(length), kSeekFromStart, position);
  }
}

void EndSyncedWrite(SyncedWrite& file) {
  if (file.handle < 0) return SetIoResult(file.code);
  if (file.code == 0) file.code = DosSync(file.handle);
  int closed = DosClose(file.handle);
  file.handle = -1;
  std::string reason = TakeWriteFailure();
  if (file.code != 0 && !reason.empty()) {
    // Why it stopped, for the stop that follows; the file is only ever a
    // scratch copy, which does not take the place of anything.
    PutBackFileRefusal("File " + file.name.str() + " not written: " + reason + ".");
  }
  SetIoResult(file.code != 0 ? file.code : closed);
}

// A stop signal that came while the copy was made ends the program before
// the copy takes the old file's place (the copy is removed at the end).
void ReplaceFile(const Str& from, const Str& to) {
  if (BreakRequested()) CtrlBreakStop(CurrentAttribute());
  SetIoResult(DosReplace(from, to));
}

// ---- KORVACFG's own lock ---------------------------------------------------

void LockUpdates(const Str& folder, int slot) {
  int code = DosLockUpdate(folder, slot);
  if (BreakRequested()) CtrlBreakStop(CurrentAttribute());
  SetIoResult(code);
}

// A stop signal that came during the step ends the program once the step
// is done, in the commands too (they wait on nothing after it).
void UnlockUpdates() {
  DosUnlockUpdate();
  if (BreakRequested()) CtrlBreakStop(CurrentAttribute());
}

// ---- Clock ------------------------------------------------------------------

void ClockTime(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
               std::uint16_t& hundredths) {
  TimeOfDay now = ReadTimeOfDay();
  hour = static_cast<std::uint16_t>(now.hour);
  minute = static_cast<std::uint16_t>(now.minute);
  second = static_cast<std::uint16_t>(now.second);
  hundredths = static_cast<std::uint16_t>(now.hundredths);
}

void ClockDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
               std::uint16_t& weekday) {
  CalendarDate today = ReadCalendarDate();
  year = static_cast<std::uint16_t>(today.year);
  month = static_cast<std::uint16_t>(today.month);
  day = static_cast<std::uint16_t>(today.day);
  weekday = static_cast<std::uint16_t>(today.weekday);
}
