#include "app/module_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/installer_state.h"
#include "app/planet_record.h"
#include "console/markup_writer.h"
#include "files/dos_services.h"
#include "files/text_utils.h"
#include "platform/io_result.h"

Str ModuleListName(std::int32_t planet) {
  return gInstaller.gameDir + "MAIL\\IGM" + IntToStr(planet) + ".DAT";
}

Str MailFolderName() {
  return gInstaller.gameDir + "MAIL";
}

Str ModuleBackupName(std::int32_t planet) {
  return gInstaller.gameDir + "MAIL\\IGM" + IntToStr(planet) + ".BAK";
}

std::string ModuleEntryText() {
  return std::string(kModuleMarker) + "|" + gInstaller.programDir.str() + "KORVA.EXE" + " *";
}

Str ModuleEntry() {
  std::string entry = ModuleEntryText();
  // A cut entry would name a program that does not exist.
  if (entry.size() > Str::kMaxLength) return Str();
  return Str(entry);
}

bool IsModuleEntry(std::string_view line) {
  return line.find(kModuleMarker) != std::string_view::npos;
}

namespace {

// The buffer a list is read through, and the one its filtered copy is
// written through: small, and the same for a list of any size.
constexpr std::uint16_t kListBufferSize = 32768;
constexpr std::size_t kCopyBufferSize = 32768;

constexpr char kNoBytes[4096] = {};

bool AllNul(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), sizeof kNoBytes);
    if (std::memcmp(bytes.data(), kNoBytes, n) != 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// What is known of the line being read, from the pieces seen so far.
struct LineScan {
  std::string_view entry;  // this module's entry, whole
  std::int64_t start = 0;  // offset of the line's first byte
  std::int64_t length = 0;
  bool holdsMarker = false;
  // The line's last bytes, where a marker may begin that the next piece ends.
  char carry[kModuleMarker.size()] = {};
  std::size_t carried = 0;
  // The line so far is the entry's first `matched` bytes and then `nuls` NUL
  // bytes: the shape of a torn end.
  bool tornShape = true;
  std::size_t matched = 0;
  std::int64_t nuls = 0;
};

void StartLine(LineScan& scan, std::int64_t start) {
  std::string_view entry = scan.entry;
  scan = LineScan{};
  scan.entry = entry;
  scan.start = start;
}

void LookForMarker(LineScan& scan, std::string_view piece) {
  constexpr std::size_t kKeep = kModuleMarker.size() - 1;
  if (scan.holdsMarker) return;
  // A marker across two pieces lies within the carried bytes and this
  // piece's first ones.
  char joined[2 * kKeep];
  const std::size_t head = std::min(piece.size(), kKeep);
  std::memcpy(joined, scan.carry, scan.carried);
  if (head > 0) std::memcpy(joined + scan.carried, piece.data(), head);
  const std::string_view seam(joined, scan.carried + head);
  if (IsModuleEntry(seam) || IsModuleEntry(piece)) {
    scan.holdsMarker = true;
    return;
  }
  if (piece.size() >= kKeep) {
    std::memcpy(scan.carry, piece.data() + piece.size() - kKeep, kKeep);
    scan.carried = kKeep;
  } else {  // the seam holds the carried bytes and the whole piece
    const std::size_t from = seam.size() > kKeep ? seam.size() - kKeep : 0;
    std::memmove(scan.carry, seam.data() + from, seam.size() - from);
    scan.carried = seam.size() - from;
  }
}

void FollowTornShape(LineScan& scan, std::string_view piece) {
  if (!scan.tornShape) return;
  std::size_t i = 0;
  if (scan.nuls == 0) {
    while (i < piece.size() && scan.matched < scan.entry.size() &&
           piece[i] == scan.entry[scan.matched]) {
      ++i;
      ++scan.matched;
    }
  }
  const std::string_view rest = piece.substr(i);
  if (!AllNul(rest)) {
    scan.tornShape = false;
    return;
  }
  scan.nuls += static_cast<std::int64_t>(rest.size());
}

void FeedLine(LineScan& scan, std::string_view piece) {
  scan.length += static_cast<std::int64_t>(piece.size());
  LookForMarker(scan, piece);
  FollowTornShape(scan, piece);
}

struct LineFacts {
  bool torn = false;      // the list's torn end
  bool entry = false;     // this module's entry
  bool nulsOnly = false;  // NUL bytes and nothing else (not torn)
};

// Judged at the line's end: only the last line lacks a line end.
LineFacts JudgeLine(const LineScan& scan, bool ended) {
  LineFacts facts;
  facts.torn = !ended && scan.length > 0 && scan.tornShape && scan.matched < scan.entry.size();
  facts.entry = scan.holdsMarker && !facts.torn;
  facts.nulsOnly = !facts.torn && scan.length > 0 && scan.tornShape && scan.matched == 0;
  return facts;
}

void OpenList(TextFile& file, std::uint8_t* buffer, const Str& list) {
  AssignText(file, list);
  SetTextBuffer(file, buffer, kListBufferSize);
  OpenTextRead(file);
}

// Reads the open list from its start, line by line and each line in pieces,
// until its end, a failure (left pending), or `onLine` returning false. Every
// piece goes to `onPiece` with what was known of its line before it and
// after it; every line, once ended, to `onLine` with its facts.
template <typename OnPiece, typename OnLine>
void ReadListLines(TextFile& file, std::string_view entry, OnPiece onPiece, OnLine onLine) {
  LineScan scan;
  scan.entry = entry;
  std::int64_t offset = 0;
  bool more = true;
  do {
    StartLine(scan, offset);
    LinePiece piece;
    do {
      piece = ReadLinePiece(file);
      const LineScan before = scan;
      FeedLine(scan, piece.bytes);
      onPiece(before, piece.bytes, scan);
      offset += static_cast<std::int64_t>(piece.bytes.size());
    } while (!piece.lineEnded);
    offset += piece.endBytes;
    if (IoPending()) return;
    if (!onLine(scan, JudgeLine(scan, piece.endBytes != 0))) return;
    more = !EndOfText(file);
  } while (more);
}

void NoPieceWork(const LineScan&, std::string_view, const LineScan&) {}

}  // namespace

ListSummary SummarizeModuleList(const Str& list, bool stopAtEntry) {
  ListSummary summary;
  const std::string entry = ModuleEntryText();
  std::uint8_t buffer[kListBufferSize];
  TextFile file;
  OpenList(file, buffer, list);
  ReadListLines(file, entry, NoPieceWork, [&](const LineScan& scan, const LineFacts& facts) {
    if (facts.torn) {
      summary.tornEnd = true;
      summary.tornAt = scan.start;
      summary.tornLength = scan.length;
      return true;
    }
    ++summary.lines;
    if (facts.entry) ++summary.entries;
    if (facts.nulsOnly) ++summary.nulLines;
    return !(stopAtEntry && facts.entry);
  });
  CloseText(file);
  return summary;
}

namespace {

// The filtered copy on its way to the backup file, through a buffer of fixed
// size. A line is copied as it is read; one that turns out to be left out is
// taken back again (from the buffer, or by cutting the file).
struct ListCopy {
  SyncedWrite file;
  std::int64_t written = 0;  // bytes handed to the file
  std::size_t held = 0;      // bytes in the buffer, after those
  char buffer[kCopyBufferSize];
};

std::int64_t CopiedLength(const ListCopy& copy) {
  return copy.written + static_cast<std::int64_t>(copy.held);
}

void FlushCopy(ListCopy& copy) {
  AddToSyncedWrite(copy.file, std::string_view(copy.buffer, copy.held));
  copy.written += static_cast<std::int64_t>(copy.held);
  copy.held = 0;
}

void CopyBytes(ListCopy& copy, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kCopyBufferSize - copy.held);
    std::memcpy(copy.buffer + copy.held, bytes.data(), n);
    copy.held += n;
    bytes.remove_prefix(n);
    if (copy.held == kCopyBufferSize) FlushCopy(copy);
  }
}

void CopyNuls(ListCopy& copy, std::int64_t count) {
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, sizeof kNoBytes);
    CopyBytes(copy, std::string_view(kNoBytes, static_cast<std::size_t>(n)));
    count -= n;
  }
}

void TakeBackTo(ListCopy& copy, std::int64_t length) {
  if (length >= copy.written) {
    copy.held = static_cast<std::size_t>(length - copy.written);
    return;
  }
  copy.held = 0;
  CutSyncedWrite(copy.file, static_cast<std::uint32_t>(length));
  copy.written = length;
}

// Bytes of the torn shape are not copied while the line keeps it (a huge run
// of NUL bytes would be written only to be taken back): they are copied, as
// the entry's first bytes and a count of NULs, once the line leaves it.
void CopyPiece(ListCopy& copy, const LineScan& before, std::string_view piece,
               const LineScan& after) {
  if (after.holdsMarker || after.tornShape) return;
  if (before.tornShape) {
    CopyBytes(copy, after.entry.substr(0, before.matched));
    CopyNuls(copy, before.nuls);
  }
  CopyBytes(copy, piece);
}

}  // namespace

FilteredList FilterModuleList(const Str& list, const Str& backup, bool announce) {
  FilteredList result;
  const std::string entry = ModuleEntryText();
  std::uint8_t buffer[kListBufferSize];
  TextFile file;
  OpenList(file, buffer, list);
  if (IoPending()) return result;
  ListCopy copy;
  BeginSyncedWrite(copy.file, backup);
  std::int64_t lineStart = 0;
  auto copyPiece = [&](const LineScan& before, std::string_view piece, const LineScan& after) {
    if (before.length == 0) lineStart = CopiedLength(copy);
    CopyPiece(copy, before, piece, after);
  };
  ReadListLines(file, entry, copyPiece, [&](const LineScan& scan, const LineFacts& facts) {
    if (facts.torn) {
      result.tornEnd = true;
      TakeBackTo(copy, lineStart);
      return true;
    }
    ++result.lines;
    if (facts.entry) {
      if (announce) WriteCodesLn("  `%** `9Found a copy and removed it `%**");
      ++result.removed;
      TakeBackTo(copy, lineStart);
      return true;
    }
    if (scan.tornShape) {  // a line of the torn shape that ended: copied whole now
      CopyBytes(copy, entry.substr(0, scan.matched));
      CopyNuls(copy, scan.nuls);
    }
    CopyBytes(copy, "\r\n");
    return true;
  });
  FlushCopy(copy);
  const int readFailure = LastIoResult();
  CloseText(file);
  const int closeFailure = LastIoResult();
  EndSyncedWrite(copy.file);
  const int copyFailure = LastIoResult();
  SetIoResult(readFailure != 0 ? readFailure : closeFailure != 0 ? closeFailure : copyFailure);
  return result;
}

int CountModuleFlags(const std::uint8_t* record) {
  int flags = 0;
  for (int i = 0; i < kModuleFlagCount; ++i) {
    if (record[kModuleFlagsOffset + i] != 0) ++flags;
  }
  return flags;
}

ListCheck CheckModuleList(const std::uint8_t* record, const Str& list, bool listExists) {
  ListCheck check;
  if (!listExists) return check;
  ListSummary summary = SummarizeModuleList(list, true);
  CheckIo("AddModuleEntry");
  check.tornEnd = summary.tornEnd;
  check.tornAt = summary.tornAt;
  check.tornLength = summary.tornLength;
  if (summary.entries > 0) {
    check.verdict = ListVerdict::kAlreadyThere;
  } else if (CountModuleFlags(record) + summary.lines > kModuleLimit - 1) {
    check.verdict = ListVerdict::kFull;
  }
  return check;
}
