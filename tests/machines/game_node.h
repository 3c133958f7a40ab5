// A game node under a real DOS emulator: the DOS program of
// tests/machines/dos/gamenode.asm run headless in dosemu2, DOSBox-X or
// DOSBox 0.74, with a folder of this host as its drive C:. The test writes
// the program's script, watches its report while it runs, lets it go on by
// writing C:\GO.TXT, and ends it; a node that is still running when its object
// goes is killed with its whole process group.
//
// The emulators come from the kit that tools/run_tests.sh's CI entry installs
// (dosemu2 and DOSBox-X under /opt/korva-emulators) and from Debian (DOSBox
// 0.74). Where one is missing the test says so and does not run, unless
// KORVACFG_REQUIRE_EMULATORS=1 makes that a failure.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/support/command_runner.h"
#include "tests/e2e/support/terminal_harness.h"

namespace emulators {

enum class Emulator { kDosemu2, kDosboxX, kDosbox074 };

struct EmulatorInfo {
  Emulator which;
  const char* name;     // as test names and messages give it
  const char* program;  // the emulator's executable
  const char* release;  // as the README's table names it
};

inline constexpr EmulatorInfo kEmulators[] = {
    {Emulator::kDosemu2, "Dosemu2", "/opt/korva-emulators/dosemu2/bin/dosemu",
     "dosemu2 2.0pre9-1+ commit 50ee2fd"},
    {Emulator::kDosboxX, "DosboxX", "/opt/korva-emulators/dosbox-x/bin/dosbox-x",
     "DOSBox-X 2026.08 commit 33d74f1"},
    {Emulator::kDosbox074, "Dosbox074", "/usr/bin/dosbox", "DOSBox 0.74 (Debian 12)"},
};

inline const EmulatorInfo& Info(Emulator which) {
  for (const EmulatorInfo& info : kEmulators) {
    if (info.which == which) return info;
  }
  return kEmulators[0];
}

inline void PrintTo(Emulator which, std::ostream* out) {
  *out << Info(which).name;
}

// The assembled DOS program: dosemu2 needs its own build, which ends with
// dosemu2's exit call.
inline std::string GameNodeProgram(Emulator which) {
  return std::string(KORVACFG_BUILD_DIR) + "/tests/machines/" +
         (which == Emulator::kDosemu2 ? "gamenode-dosemu2.com" : "GAMENODE.COM");
}

// Why the emulator cannot run here; empty when it can.
inline std::string MissingKit(Emulator which) {
  const EmulatorInfo& info = Info(which);
  if (access(info.program, X_OK) != 0) {
    return std::string(info.program) + " is missing: " +
           (which == Emulator::kDosbox074
                ? "install Debian's dosbox (tools/run_tests.sh does)"
                : "install the emulator kit with ../shared/emulators/install.sh (.ci/run does)");
  }
  if (access(GameNodeProgram(which).c_str(), R_OK) != 0) {
    return GameNodeProgram(which) + " was not built: nasm was not found when the build was set up";
  }
  return "";
}

inline bool EmulatorsRequired() {
  const char* value = std::getenv("KORVACFG_REQUIRE_EMULATORS");
  return value != nullptr && std::string(value) == "1";
}

// Skips the test, with the reason, where the emulator is missing; fails it
// instead where the emulators are required.
#define REQUIRE_EMULATOR(which)                                  \
  do {                                                           \
    const std::string missing_ = ::emulators::MissingKit(which); \
    if (!missing_.empty()) {                                     \
      if (::emulators::EmulatorsRequired()) FAIL() << missing_;  \
      GTEST_SKIP() << missing_;                                  \
    }                                                            \
  } while (0)

// For KORVACFG started by the tests' harnesses, which give a test build no
// dosemu2 lock folders unless told: the real ones, in /tmp.
inline std::pair<std::string, std::string> RealDosemu2Folders() {
  return {"KORVACFG_TEST_DOSEMU_ROOT", "/tmp"};
}

// KORVACFG's command line run from the door folder, beside the game's node.
inline e2e::CommandResult RunCommandInDoor(const std::string& doorDir,
                                           std::vector<std::string> arguments) {
  e2e::CommandOptions options;
  options.program = doorDir + "/korvacfg";
  options.arguments = std::move(arguments);
  options.workingDirectory = doorDir;
  options.environment = {RealDosemu2Folders()};
  return e2e::RunCommand(options);
}

// The open modes in the order of the tables: the three compatibility opens,
// then deny all, deny write, deny read and deny none, each with access read,
// write and read/write.
inline constexpr std::uint8_t kOpenModes[15] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21,
                                                0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42};

inline std::string Hex2(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

inline std::string Hex8(std::uint32_t value) {
  return Hex2(value >> 24) + Hex2(value >> 16) + Hex2(value >> 8) + Hex2(value);
}

// The name of `name` in `folder` in whatever letter case it has there (dosemu2
// makes new files with lower-case names), or `folder/name` when there is none.
inline std::string FindAnyCase(const std::string& folder, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string found = entry.path().filename();
    if (found.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(found[i])) ==
             std::toupper(static_cast<unsigned char>(name[i]));
    }
    if (same) return entry.path();
  }
  return folder + "/" + name;
}

class GameNode {
 public:
  // driveC: the host folder served as C:; home: a folder of this run's own
  // for the emulator's settings and state.
  // options: more of the emulator's own command-line options.
  GameNode(Emulator which, std::string driveC, std::string home,
           std::vector<std::string> options = {})
      : which_(which),
        driveC_(std::move(driveC)),
        home_(std::move(home)),
        options_(std::move(options)) {}
  ~GameNode() { Kill(); }
  GameNode(const GameNode&) = delete;
  GameNode& operator=(const GameNode&) = delete;

  // Starts the program on `script` (the steps of tests/machines/dos/gamenode.asm).
  bool Start(const std::string& script) {
    std::error_code ignored;
    std::filesystem::remove(FindAnyCase(driveC_, "REPORT.TXT"), ignored);
    std::filesystem::create_directories(home_ + "/shell32", ignored);
    if (!e2e::WriteFileBytes(FindAnyCase(driveC_, "SCRIPT.TXT"), script) || !Go('0')) return false;
    std::vector<std::string> argv;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home_,
                                            "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    const std::string program = Info(which_).program;
    if (which_ == Emulator::kDosemu2) {
      // No DOS shell ships with the kit: the program is booted as the shell,
      // from a folder whose name holds "32" as comcom32's does.
      std::filesystem::copy_file(GameNodeProgram(which_), home_ + "/shell32/command.com",
                                 std::filesystem::copy_options::overwrite_existing, ignored);
      environment.push_back("DOSEMU2_COMCOM_DIR=" + home_ + "/shell32");
      argv = {program, "-n", "-td", "--Fdrive_c", driveC_};
      argv.insert(argv.end(), options_.begin(), options_.end());
    } else {
      std::filesystem::copy_file(GameNodeProgram(which_), driveC_ + "/GAMENODE.COM",
                                 std::filesystem::copy_options::overwrite_existing, ignored);
      argv = {program};
      if (which_ == Emulator::kDosboxX)
        argv.insert(argv.end(), {"-nogui", "-nomenu", "-fastlaunch"});
      argv.insert(argv.end(), options_.begin(), options_.end());
      argv.insert(argv.end(),
                  {"-c", "mount c " + driveC_, "-c", "c:", "-c", "GAMENODE.COM", "-c", "exit"});
    }
    return Spawn(argv, environment, home_ + "/console.txt");
  }

  // Lets a step "W<c>" go on.
  bool Go(char c) { return e2e::WriteFileBytes(FindAnyCase(driveC_, "GO.TXT"), std::string(1, c)); }

  // The report's lines so far, without their CR LF.
  std::vector<std::string> Report() const {
    std::string bytes;
    e2e::ReadFileBytes(FindAnyCase(driveC_, "REPORT.TXT"), bytes);
    std::vector<std::string> lines;
    std::string line;
    for (char c : bytes) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    return lines;
  }

  // Waits until the report has the line `wanted`; false when the program
  // ended or the time ran out first.
  bool WaitForLine(const std::string& wanted,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : Report()) {
        if (line == wanted) return true;
      }
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits for the program's end (killing it when it takes longer than
  // `limit`); true when it ran its whole script.
  bool Finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
    std::vector<std::string> lines = Report();
    return !lines.empty() && lines.back() == "E";
  }

  // What the emulator printed, and the report, for a failure's message.
  std::string Describe() const {
    std::string console;
    e2e::ReadFileBytes(home_ + "/console.txt", console);
    if (console.size() > 2000) console = "..." + console.substr(console.size() - 2000);
    std::string report;
    for (const std::string& line : Report()) report += line + "\n";
    return std::string(Info(which_).name) + " report:\n" + report + "console:\n" + console;
  }

 private:
  bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& consolePath) {
    std::vector<std::string> arguments = argv, settings = environment;
    std::vector<char*> argp, envp;
    for (auto& a : arguments) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : settings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);  // its own group, so that the emulator's helpers end with it
      int input = open("/dev/null", O_RDONLY);
      int output = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(input, STDIN_FILENO);
      dup2(output, STDOUT_FILENO);
      dup2(output, STDERR_FILENO);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    return true;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // anything the emulator left in its group
      pid_ = -1;
      return false;
    }
    return true;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  Emulator which_;
  std::string driveC_;
  std::string home_;
  std::vector<std::string> options_;
  pid_t pid_ = -1;
};

}  // namespace emulators
