#include "tools/bench/tmux_session.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/e2e/support/terminal_harness.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A step is done when the pane's output has been quiet this long and the
// program waits for a key.
constexpr auto kQuiet = 150ms;
constexpr auto kStepTimeout = 10s;

// The tmux program on PATH (the harness runs programs by their path); empty
// when there is none.
std::string TmuxPath() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A tmux server of its own: its socket and configuration in the scratch folder.
class TmuxServer {
 public:
  explicit TmuxServer(const e2e::ScratchDir& scratch)
      : socket_(scratch / "tmux.sock"), config_(scratch / "tmux.conf") {}
  ~TmuxServer() { Run({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  bool WriteConfig() const {
    // No status line, so that the pane is the whole 80 x 25; the pane's TERM
    // is the one tmux documents for itself.
    return e2e::WriteFileBytes(config_,
                               "set -g status off\n"
                               "set -g default-terminal tmux-256color\n"
                               "set -g remain-on-exit off\n");
  }

  bool Run(std::vector<std::string> arguments, std::string* output = nullptr) const {
    std::vector<std::string> argv = {TmuxPath(), "-S", socket_, "-f", config_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return e2e::RunProgram(argv, output) == 0;
  }

 private:
  std::string socket_;
  std::string config_;
};

// Blocked reading standard input or in a ppoll without a time limit, as the
// program waits for a key.
bool WaitsForKey(pid_t pid) {
  std::string text;
  if (!e2e::ReadFileBytes("/proc/" + std::to_string(pid) + "/syscall", text)) return false;
  std::istringstream in(text);
  long number = -1;
  unsigned long long args[3] = {};
  if (!(in >> number)) return false;  // "running"
  for (auto& arg : args) {
    std::string word;
    if (!(in >> word)) return false;
    arg = std::strtoull(word.c_str(), nullptr, 16);
  }
  return (number == SYS_read && args[0] == 0) || (number == SYS_ppoll && args[2] == 0);
}

std::size_t SizeOf(const std::string& path) {
  std::string bytes;
  e2e::ReadFileBytes(path, bytes);
  return bytes.size();
}

// The bytes the process has read so far (its rchar), -1 when unknown.
long long BytesRead(pid_t pid) {
  std::string text;
  if (!e2e::ReadFileBytes("/proc/" + std::to_string(pid) + "/io", text)) return -1;
  const std::size_t at = text.find("rchar:");
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 6);
}

// Waits until the program has read at least `readAtLeast` bytes in all (the
// step's keys: tmux hands them on in its own time), its output has been quiet
// for kQuiet and it waits for the next key.
bool WaitUntilReady(pid_t pid, const std::string& capture, long long readAtLeast) {
  const auto deadline = Clock::now() + kStepTimeout;
  std::size_t size = SizeOf(capture);
  auto changed = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    const std::size_t now = SizeOf(capture);
    if (now != size || BytesRead(pid) < readAtLeast) {
      size = now;
      changed = Clock::now();
    } else if (size > 0 && Clock::now() - changed >= kQuiet && WaitsForKey(pid)) {
      return true;
    }
  }
  return false;
}

// send-keys -H takes one byte, in hexadecimal, per argument.
std::vector<std::string> SendKeysArguments(std::string_view keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "bench", "-H"};
  char byte[4];
  for (char c : keys) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
    arguments.push_back(byte);
  }
  return arguments;
}

}  // namespace

std::string TmuxVersion() {
  const std::string tmux = TmuxPath();
  std::string output;
  if (tmux.empty() || e2e::RunProgram({tmux, "-V"}, &output) != 0) return "";
  return Trimmed(output);
}

SessionResult RunInstallSessionInTmux(const std::string& korvacfgPath) {
  SessionResult result;
  e2e::ScratchDir scratch;
  if (scratch.Path().empty() || !MakeInstallFixture(scratch.Path(), korvacfgPath, result.error)) {
    if (result.error.empty()) result.error = "no scratch directory";
    return result;
  }
  TmuxServer tmux(scratch);
  const std::string capture = scratch / "pane-output";
  const std::string go = scratch / "go";
  // The pane waits for the go file, so that pipe-pane is in place before
  // korvacfg writes its first byte.
  const std::string command = "while [ ! -e '" + go + "' ]; do sleep 0.01; done; exec ./korvacfg";
  if (!tmux.WriteConfig() ||
      !tmux.Run({"new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", "-c", scratch / "DOOR",
                 "-e", "KORVACFG_DRIVES=C=" + scratch.Path(), command}) ||
      !tmux.Run({"pipe-pane", "-O", "-t", "bench", "cat >> '" + capture + "'"})) {
    result.error = "tmux would not start a session";
    return result;
  }
  std::string pidText;
  if (!tmux.Run({"display-message", "-p", "-t", "bench", "#{pane_pid}"}, &pidText)) {
    result.error = "tmux does not name the pane's process";
    return result;
  }
  const pid_t pid = static_cast<pid_t>(std::atol(pidText.c_str()));
  if (!e2e::WriteFileBytes(go, "")) {
    result.error = "cannot start the pane's program";
    return result;
  }
  result.started = true;

  bool reached = true;
  for (const InstallStep& step : InstallSteps()) {
    StepResult done;
    done.name = step.name;
    done.scenes = step.scenes;
    std::string before;
    e2e::ReadFileBytes(capture, before);
    const long long read = BytesRead(pid);
    if (!step.keys.empty()) tmux.Run(SendKeysArguments(step.keys));
    const long long keys = static_cast<long long>(step.keys.size());
    const bool ready = WaitUntilReady(pid, capture, read < 0 ? -1 : read + keys);
    std::string after;
    e2e::ReadFileBytes(capture, after);
    done.output = after.substr(before.size());
    done.bytes = done.output.size();
    std::string screen;
    tmux.Run({"capture-pane", "-p", "-t", "bench"}, &screen);
    reached = reached && ready && screen.find(step.expect) != std::string::npos;
    done.reached = reached;
    result.steps.push_back(done);
    if (!ready) {
      result.error = "korvacfg in tmux did not come to wait after \"" + std::string(step.name) +
                     "\"; the pane shows:\n" + screen;
      break;
    }
  }
  tmux.Run({"send-keys", "-t", "bench", "q"});
  return result;
}
