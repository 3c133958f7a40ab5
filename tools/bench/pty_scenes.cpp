#include "tools/bench/pty_scenes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tests/e2e/support/terminal_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// The fixture: a game with a planet file and a door folder with the program.

constexpr std::size_t kPlanetRecordSize = 2269;
const char* const kPlanetNames[] = {"Earth", "Marisol", "Verdance", "Ashfall", "Coralline"};

bool WritePlanetFile(const std::string& path) {
  std::string records;
  for (const char* name : kPlanetNames) {
    std::string record(kPlanetRecordSize, '\0');
    const std::string_view text(name);
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    records += record;
  }
  return e2e::WriteFileBytes(path, records);
}

}  // namespace

// The program is copied, so that its own directory (where it keeps its
// settings) is the door folder and not the build directory.
bool MakeInstallFixture(const std::string& root, const std::string& korvacfgPath,
                        std::string& error) {
  std::error_code failure;
  fs::create_directories(root + "/GAME", failure);
  fs::create_directories(root + "/DOOR", failure);
  fs::copy_file(korvacfgPath, root + "/DOOR/korvacfg", fs::copy_options::overwrite_existing,
                failure);
  if (failure) {
    error = "cannot copy " + korvacfgPath + ": " + failure.message();
    return false;
  }
  if (!WritePlanetFile(root + "/GAME/PLANETS.DAT")) {
    error = "cannot write the planet file";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The keys, as xterm sends them.

// The operator types the game directory with two slips, C:\GMX, then mends
// it: Left, Ins and E over the X (overwrite), Ins, two Lefts and A typed in
// front of ME (insert); the field then reads C:\GAME.
const std::vector<InstallStep>& InstallSteps() {
  static const std::vector<InstallStep> kSteps = {
      {"start", "", kSceneMainMenu, "Your choice"},
      {"key the menu ignores", "x", kSceneNoChange, "Your choice"},
      {"I", "i", kSceneInstall, "Directory :"},
      {"C", "C", kSceneInstall, ""},
      {":", ":", kSceneInstall, ""},
      {"\\", "\\", kSceneInstall, ""},
      {"G", "G", kSceneInstall, ""},
      {"M", "M", kSceneInstall, ""},
      {"X", "X", kSceneInstall, "C:\\GMX"},
      {"Left", e2e::keys::kLeft, kSceneInstall | kSceneCursorMove, ""},
      {"Ins", e2e::keys::kInsert, kSceneInstall, ""},
      {"E over X", "E", kSceneInstall | kSceneOverwriteChar, "C:\\GME"},
      {"Ins", e2e::keys::kInsert, kSceneInstall, ""},
      {"Left", e2e::keys::kLeft, kSceneInstall, ""},
      {"Left", e2e::keys::kLeft, kSceneInstall, ""},
      {"A before ME", "A", kSceneInstall | kSceneInsertChar, "C:\\GAME"},
      {"Enter", e2e::keys::kEnter, kSceneInstall | kScenePlanetScreen, "Install to planet"},
      {"Y", "y", kSceneInstall, "WORLD INSTALLED."},
      {"any key at the pause", e2e::keys::kEnter, 0, "Your choice"},
  };
  return kSteps;
}

namespace {

constexpr auto kIdleTime = 1s;

bool ScreenShows(const e2e::TerminalSession& term, const char* text) {
  if (*text == '\0') return true;
  for (int row = 1; row <= term.Rows(); ++row) {
    if (term.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

void CaptureFrame(const e2e::TerminalSession& term, Frame& frame) {
  for (int row = 0; row < Frame::kRows; ++row) {
    for (int column = 0; column < Frame::kColumns; ++column) {
      const e2e::Cell cell = term.CellAt(column + 1, row + 1);
      frame.cells[row][column] = {cell.character, cell.foreground, cell.background, cell.blink};
    }
  }
  const e2e::Cursor cursor = term.CursorState();
  frame.cursorColumn = cursor.column - 1;
  frame.cursorRow = cursor.row - 1;
  frame.cursorVisible = cursor.visible;
  frame.cursorBlock = cursor.shape == e2e::CursorShape::kBlock;
}

// Voluntary and involuntary context switches of a process: every wake-up
// from a wait counts one.
long ContextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  bool found = false;
  while (std::getline(status, line)) {
    if (line.find("ctxt_switches:") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    long count = 0;
    fields >> count;
    total += count;
    found = true;
  }
  return found ? total : -1;
}

void MeasureIdle(e2e::TerminalSession& term, SessionResult& result) {
  const long ticks = term.CpuTicks();
  const long switches = ContextSwitches(term.Pid());
  term.Pump(kIdleTime);
  const long ticksAfter = term.CpuTicks();
  const long switchesAfter = ContextSwitches(term.Pid());
  result.idleSeconds = std::chrono::duration<double>(kIdleTime).count();
  if (ticks >= 0 && ticksAfter >= 0) result.idleCpuTicks = ticksAfter - ticks;
  if (switches >= 0 && switchesAfter >= 0) result.idleWakeups = switchesAfter - switches;
}

}  // namespace

SessionResult RunInstallSession(const std::string& korvacfgPath, const std::string& termName) {
  SessionResult result;
  e2e::ScratchDir scratch;
  if (scratch.Path().empty() || !MakeInstallFixture(scratch.Path(), korvacfgPath, result.error)) {
    if (result.error.empty()) result.error = "no scratch directory";
    return result;
  }
  e2e::TerminalSession term;
  e2e::StartOptions options;
  options.program = scratch / "DOOR/korvacfg";
  options.workingDirectory = scratch / "DOOR";
  // Drive C: is the scratch directory, so that the paths on the screen (and
  // so the byte counts) are the same on every machine.
  options.environment = {{"KORVACFG_DRIVES", "C=" + scratch.Path()}, {"TERM", termName}};
  if (!term.Start(options)) {
    result.error = term.LastError();
    return result;
  }
  result.started = true;

  bool reached = true;
  for (const InstallStep& step : InstallSteps()) {
    StepResult done;
    done.name = step.name;
    done.scenes = step.scenes;
    term.MarkOutput();
    if (!step.keys.empty()) term.SendKeys(step.keys);
    const bool ready = term.WaitUntilReady(10s);
    done.output = term.OutputSinceMark();
    done.bytes = done.output.size();
    reached = reached && ready && ScreenShows(term, step.expect);
    done.reached = reached;
    CaptureFrame(term, done.frame);
    result.steps.push_back(done);
    if (step.scenes & kSceneNoChange) MeasureIdle(term, result);
    if (!ready) {
      result.error = "the program did not come to wait after \"" + std::string(step.name) +
                     "\":\n" + term.Describe();
      break;
    }
  }
  term.SendKeys("q");
  term.WaitForExit(5s);
  return result;
}
