// The saved settings reader on any KORVACFG.DAT. The file's own rules say what
// must come of it: line 1 (up to CR, ^Z or the end, its first 255 characters)
// is the game directory; the current planet is the low 8 bits of the number
// that follows (0 when there is none); a run that is no number ends the program
// with runtime error 106. Inputs that must stop are run in a child process (a
// sample of them: see CheckStopInChild).
//
// The settings file lies in the program directory, which is the fuzzer's own
// directory here (drive P:), so only one copy of this target may run at a time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/installer_state.h"
#include "app/settings.h"
#include "console/console_services.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/io_result.h"
#include "platform/screen_memory.h"

namespace {

constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

std::string gSettingsHostPath;

struct Expected {
  bool stops = false;  // runtime error 106
  Str gameDir;
  std::int8_t planet = 0;
};

// A number as the settings file may hold it: a sign, then decimal digits or
// "$" and hex digits, within 32 bits (hex digits give the bit pattern).
std::optional<std::int32_t> NumberOf(std::string_view run) {
  std::size_t i = 0;
  bool negative = false;
  if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
  const bool hex = i < run.size() && run[i] == '$';
  if (hex) ++i;
  if (i == run.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < run.size(); ++i) {
    const char c = run[i];
    std::uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint64_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  if (!hex && magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

Expected ExpectedOf(std::string_view file) {
  Expected expected;
  std::size_t i = 0;
  std::string line;
  while (i < file.size() && static_cast<std::uint8_t>(file[i]) != kCtrlZ) {
    const auto byte = static_cast<std::uint8_t>(file[i++]);
    if (byte == kCr) {
      if (i < file.size() && static_cast<std::uint8_t>(file[i]) == kLf) ++i;
      break;
    }
    line += static_cast<char>(byte);
  }
  expected.gameDir = Str(line);
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(file[k]); };
  while (i < file.size() && at(i) <= ' ' && at(i) != kCtrlZ) ++i;
  std::string run;
  while (run.size() < 32 && i < file.size() && at(i) > ' ') run += file[i++];
  if (run.empty()) return expected;
  const std::optional<std::int32_t> number = NumberOf(run);
  if (!number) {
    expected.stops = true;
    return expected;
  }
  expected.planet = static_cast<std::int8_t>(static_cast<std::uint32_t>(*number) & 0xFF);
  return expected;
}

void ResetForRun() {
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gIo = IoState{};
  gInstaller.gameDir = Str();
  gInstaller.currentPlanet = 99;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // P: is the fuzzer's own directory, where the settings file is looked for.
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string ownDir = std::filesystem::path(self).parent_path().string();
  MakeScratchDrive("P=" + ownDir);
  gSettingsHostPath = ownDir + "/KORVACFG.DAT";
  atexit([] { unlink(gSettingsHostPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = FuzzBytes(data, size);
  WriteHostFile(gSettingsHostPath, file);
  const Expected expected = ExpectedOf(file);
  ResetForRun();

  if (expected.stops) {
    if (!CheckStopInChild(data, size)) return 0;
    const ChildEnd end = RunInChild([] { LoadSettings(); });
    FUZZ_CHECK(!end.returned);
    FUZZ_CHECK(end.exitCode == 106);
    FUZZ_CHECK(end.screen.find("Runtime error 106 at ") != std::string::npos);
    return 0;
  }
  LoadSettings();
  FUZZ_CHECK(gInstaller.programDir == "P:\\");
  FUZZ_CHECK(gInstaller.gameDir == expected.gameDir);
  FUZZ_CHECK(gInstaller.currentPlanet == expected.planet);
  FUZZ_CHECK(!IoPending());
  return 0;
}
