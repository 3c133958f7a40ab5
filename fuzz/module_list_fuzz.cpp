// The module list readers on any IGM<n>.DAT: the removal's filter and the
// install's count, which share the reading of the lines.
//
// The list's lines are what stands before each CR (a CR LF or a lone CR; a lone
// LF is part of a line), up to a ^Z or the end of the file; a file of 0 bytes
// has one empty line. The filter must give exactly those lines, whole and in
// order, each with CR LF, without this module's entries (the lines holding the
// marker), and count both; the install's count must give the number of lines,
// or -1 when one of them is this module's entry, and the install's verdict must
// follow from the planet record's module flags (taken from the input's first
// bytes) and those lines. None of them writes the list.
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
const Str kListName = "C:\\MAIL\\IGM7.DAT";

std::vector<std::string> LinesOf(std::string_view file) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  do {
    std::string line;
    while (i < file.size() && file[i] != kCtrlZ) {
      const char c = file[i++];
      if (c == kCr) {
        if (i < file.size() && file[i] == kLf) ++i;
        break;
      }
      line += c;
    }
    lines.push_back(line);
  } while (i < file.size() && file[i] != kCtrlZ);
  return lines;
}

bool HoldsMarker(const std::string& line) {
  return line.find("`!M`3irovane `!R`3esort") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string scratch = MakeScratchDrive();
  std::filesystem::create_directory(scratch + "/MAIL");
  gListHostPath = scratch + "/MAIL/IGM7.DAT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = FuzzBytes(data, size);
  WriteHostFile(gListHostPath, file);
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gIo = IoState{};

  std::string kept;
  int removed = 0;
  const std::vector<std::string> lines = LinesOf(file);
  for (const std::string& line : lines) {
    if (HoldsMarker(line)) {
      ++removed;
    } else {
      kept += line + "\r\n";
    }
  }

  const FilteredList filtered = FilterModuleList(kListName);
  FUZZ_CHECK(!IoPending());
  FUZZ_CHECK(filtered.lines == static_cast<int>(lines.size()));
  FUZZ_CHECK(filtered.removed == removed);
  FUZZ_CHECK(filtered.kept == kept);

  const int counted = CountListLines(kListName);
  FUZZ_CHECK(!IoPending());
  FUZZ_CHECK(counted == (removed > 0 ? -1 : static_cast<int>(lines.size())));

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
  FUZZ_CHECK(CheckModuleList(record.data(), kListName, true) == expected);
  FUZZ_CHECK(CheckModuleList(record.data(), kListName, false) == ListVerdict::kRoom);
  FUZZ_CHECK(!IoPending());

  FUZZ_CHECK(ReadHostFile(gListHostPath) == file);
  return 0;
}
