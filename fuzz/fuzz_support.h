// Helpers of the fuzz targets that read the game's files: a scratch directory
// mapped as drive C: and made current, and a way to run a reader that may end
// the program, in a child process, and see how it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Makes a fresh scratch directory and maps it as drive C: (with any extra
// "X=/dir" entries given) in KORVACFG_DRIVES. The process stays where it is, so
// that the fuzzer's relative paths keep working. The directory is removed when
// the fuzzer exits. Returns its host path.
std::string MakeScratchDrive(const std::string& moreDrives = "");

// Replaces a host file with `bytes`.
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);

// How a body run by RunInChild ended.
struct ChildEnd {
  bool returned = false;  // the body came back: the program did not end
  int exitCode = -1;      // the code the program ended with otherwise
  std::string screen;     // the 25 screen rows at that moment, 80 characters each
};

// Runs `body` in a forked child, in the scratch directory, with standard output
// sent nowhere. A child
// that the sanitizers or a signal stop fails the fuzz run in the parent too.
// The body's work is not seen by the fuzzer's coverage, so targets call this
// only for inputs that are expected to end the program.
ChildEnd RunInChild(const std::function<void()>& body);

// Whether this input's expected stop is to be seen in a child. A child costs
// milliseconds (and the readers' retries run their full course in it), so one
// in four such inputs is checked, picked by a hash of the input so that a
// replay checks the same ones; for the others the input has been checked
// against the stop condition alone.
bool CheckStopInChild(const std::uint8_t* data, std::size_t size);

// The screen's characters, 25 rows of 80.
std::string ScreenText();
