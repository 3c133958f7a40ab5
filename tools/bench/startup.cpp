#include "tools/bench/startup.h"

#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>

#include "tests/e2e/support/terminal_harness.h"
#include "tools/bench/peak_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `options` in a pty (whose emulator answers the start-up queries) and
// waits until the text of the first frame's last line shows; the time taken,
// or a negative number.
double TimeToFrame(e2e::TerminalSession& term, const e2e::StartOptions& options) {
  const auto start = Clock::now();
  if (!term.Start(options)) return -1;
  if (!term.WaitForText("Your choice", 5s)) return -1;
  return MillisSince(start);
}

// The peak resident set of the process image `program` runs in
// (FollowToExit). The program runs on a pty that already holds `keys`; -1 when it cannot be told.
double PeakRssAtExit(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& keys) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  if (!keys.empty() && write(master, keys.data(), keys.size()) < 0) return -1;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    login_tty(slave);
    setenv("TERM", "xterm-256color", 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  close(slave);
  const double peak = static_cast<double>(FollowToExit(pid).peakKb);
  close(master);
  return peak;
}

// The time one run of korvacfg takes to show its main menu (it then ends on
// Q), or a negative number with `error` set.
double TimeKorvacfg(const std::string& korvacfg, const e2e::ScratchDir& scratch,
                    std::string& error) {
  e2e::TerminalSession term;
  e2e::StartOptions options;
  options.program = korvacfg;
  options.workingDirectory = scratch.Path();
  options.environment = {{"KORVACFG_DRIVES", "C=" + scratch.Path()}};
  const double millis = TimeToFrame(term, options);
  term.SendKeys("q");
  if (millis < 0 || !term.WaitForExit(5s)) {
    error = "korvacfg did not show its main menu and end:\n" + term.Describe();
    return -1;
  }
  return millis;
}

double TimeWriter(const std::string& writeFrame, const std::string& frameFile, std::string& error) {
  e2e::TerminalSession term;
  e2e::StartOptions options;
  options.program = writeFrame;
  options.arguments = {frameFile};
  const double millis = TimeToFrame(term, options);
  if (millis < 0 || !term.WaitForExit(5s)) {
    error = "the frame writer did not show the frame:\n" + term.Describe();
    return -1;
  }
  return millis;
}

}  // namespace

StartupRuns MeasureStartup(const std::string& korvacfg, const std::string& writeFrame,
                           const std::string& firstFrame, int runs) {
  StartupRuns result;
  e2e::ScratchDir scratch;
  const std::string frameFile = scratch / "frame";
  if (scratch.Path().empty() || !e2e::WriteFileBytes(frameFile, firstFrame)) {
    result.error = "cannot write the first frame to a file";
    return result;
  }
  // One uncounted run of each first, so that neither pays alone for loading
  // its file and libraries from disk. Then the two take turns run by run,
  // each going first every other run, so that a drift in the machine's load
  // falls on both alike.
  std::string& error = result.error;
  if (TimeKorvacfg(korvacfg, scratch, error) < 0 || TimeWriter(writeFrame, frameFile, error) < 0)
    return result;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool korvacfgNow = (run + turn) % 2 == 0;
      const double millis = korvacfgNow ? TimeKorvacfg(korvacfg, scratch, error)
                                        : TimeWriter(writeFrame, frameFile, error);
      if (millis < 0) return result;
      (korvacfgNow ? result.korvacfgMillis : result.writerMillis).push_back(millis);
    }
  }
  // The memory apart from the timed runs, as it is read under ptrace.
  for (int run = 0; run < runs; ++run) {
    result.korvacfgRssKb.push_back(PeakRssAtExit(korvacfg, {}, "q"));
    result.writerRssKb.push_back(PeakRssAtExit(writeFrame, {frameFile}, ""));
    result.trueRssKb.push_back(PeakRssAtExit("/bin/true", {}, ""));
  }
  result.ok = true;
  return result;
}
