// The module list readers on any IGM<n>.DAT: the removal's filter, the
// summary that status and the install's count use, and the install's verdict,
// which share the reading of the lines.
//
// The list's lines are what stands before each CR (a CR LF or a lone CR; a lone
// LF is part of a line), up to a ^Z or the end of the file; a file of 0 bytes
// has one empty line. The last line, when it has no line end, is a torn end
// when it is non-empty and is a proper prefix of this module's entry followed
// by nothing but NUL bytes; it counts for nothing. The filter must copy
// exactly the other lines, whole and in order, each with CR LF, without this
// module's entries (the lines holding the marker), and count both; the summary
// must count the lines, the entries and the torn end alike, and the install's
// verdict must follow from the planet record's module flags (taken from the
// input's first bytes) and those lines. None of them writes the list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/module_list.h"
#include "console/console_services.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/io_result.h"
#include "platform/screen_memory.h"

namespace {

constexpr char kCtrlZ = 26;
constexpr char kCr = 13;
constexpr char kLf = 10;

std::string gListHostPath;
std::string gBackupHostPath;
const Str kListName = "C:\\MAIL\\IGM7.DAT";
const Str kBackupName = "C:\\MAIL\\IGM7.BAK";

struct Lines {
  std::vector<std::string> lines;
  bool lastEnded = false;  // the last line has its line end
};

Lines LinesOf(std::string_view file) {
  Lines result;
  std::size_t i = 0;
  do {
    std::string line;
    result.lastEnded = false;
    while (i < file.size() && file[i] != kCtrlZ) {
      const char c = file[i++];
      if (c == kCr) {
        if (i < file.size() && file[i] == kLf) ++i;
        result.lastEnded = true;
        break;
      }
      line += c;
    }
    result.lines.push_back(line);
  } while (i < file.size() && file[i] != kCtrlZ);
  return result;
}

bool TornShaped(const std::string& line, const std::string& entry) {
  std::size_t matched = 0;
  while (matched < line.size() && matched < entry.size() && line[matched] == entry[matched]) {
    ++matched;
  }
  if (matched == entry.size()) return false;  // the whole entry is not torn
  for (std::size_t i = matched; i < line.size(); ++i) {
    if (line[i] != 0) return false;
  }
  return !line.empty();
}

bool HoldsMarker(const std::string& line) {
  return line.find("`!M`3irovane `!R`3esort") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string scratch = MakeScratchDrive();
  std::filesystem::create_directory(scratch + "/MAIL");
  gListHostPath = scratch + "/MAIL/IGM7.DAT";
  gBackupHostPath = scratch + "/MAIL/IGM7.BAK";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = FuzzBytes(data, size);
  WriteHostFile(gListHostPath, file);
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gIo = IoState{};

  Lines read = LinesOf(file);
  std::vector<std::string>& lines = read.lines;
  const bool torn = !read.lastEnded && TornShaped(lines.back(), ModuleEntryText());
  if (torn) lines.pop_back();
  std::string kept;
  int removed = 0;
  for (const std::string& line : lines) {
    if (HoldsMarker(line)) {
      ++removed;
    } else {
      kept += line + "\r\n";
    }
  }

  const FilteredList filtered = FilterModuleList(kListName, kBackupName);
  FUZZ_CHECK(!IoPending());
  FUZZ_CHECK(filtered.lines == static_cast<int>(lines.size()));
  FUZZ_CHECK(filtered.removed == removed);
  FUZZ_CHECK(filtered.tornEnd == torn);
  FUZZ_CHECK(ReadHostFile(gBackupHostPath) == kept);

  const ListSummary summary = SummarizeModuleList(kListName);
  FUZZ_CHECK(!IoPending());
  FUZZ_CHECK(summary.lines == static_cast<int>(lines.size()));
  FUZZ_CHECK(summary.entries == removed);
  FUZZ_CHECK(summary.tornEnd == torn);

  // A planet record whose module flags are the input's first 20 bytes.
  std::vector<std::uint8_t> record(2269, 0);
  int flags = 0;
  for (std::size_t i = 0; i < 20 && i < size; ++i) {
    record[1191 + i] = data[i];
    flags += data[i] != 0;
  }
  FUZZ_CHECK(CountModuleFlags(record.data()) == flags);
  const ListVerdict expected = removed > 0 ? ListVerdict::kAlreadyThere
                               : flags + static_cast<int>(lines.size()) > 7 ? ListVerdict::kFull
                                                                            : ListVerdict::kRoom;
  FUZZ_CHECK(CheckModuleList(record.data(), kListName, true).verdict == expected);
  FUZZ_CHECK(CheckModuleList(record.data(), kListName, false).verdict == ListVerdict::kRoom);
  FUZZ_CHECK(!IoPending());

  FUZZ_CHECK(ReadHostFile(gListHostPath) == file);
  return 0;
}
