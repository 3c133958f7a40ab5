// korvacfg_bench [--steps] [PATH-OF-KORVACFG]: runs an install with the real program
// under a pseudo-terminal, has ncurses draw the same frames, and prints one
// table (Markdown) of the bytes each sends per scene, with the time of a full
// flush, the key decoder's throughput, the CPU used while waiting for a key and
// while retrying a damaged planet file.
// --steps adds every step's bytes from both, escapes shown as \e.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/ncurses_replay.h"
#include "tools/bench/pty_scenes.h"
#include "tools/bench/render_timings.h"
#include "tools/bench/retry_cpu.h"

namespace {

struct SceneRow {
  unsigned bit;
  const char* title;
  long mostBytes;  // a target of its own, -1 for none
};

const SceneRow kRows[] = {
    {kSceneMainMenu, "main menu, first frame", -1},
    {kScenePlanetScreen, "planet screen (Enter on the directory)", -1},
    {kSceneInsertChar, "typed character, insert mode", -1},
    {kSceneOverwriteChar, "typed character, overwrite mode", 12},
    {kSceneCursorMove, "cursor move (Left in the field)", -1},
    {kSceneNoChange, "flush with no change", 0},
    {kSceneInstall, "install dialogue, I to \"WORLD INSTALLED.\"", -1},
};

struct SceneBytes {
  bool reached = true;
  std::size_t ours = 0;
  std::size_t theirs = 0;
};

SceneBytes Sum(const SessionResult& session, const ReplayResult& replay, unsigned bit) {
  SceneBytes sum;
  bool any = false;
  for (std::size_t i = 0; i < session.steps.size(); ++i) {
    const StepResult& step = session.steps[i];
    if ((step.scenes & bit) == 0) continue;
    any = true;
    sum.reached = sum.reached && step.reached;
    sum.ours += step.bytes;
    if (i < replay.bytesPerFrame.size()) sum.theirs += replay.bytesPerFrame[i];
  }
  sum.reached = sum.reached && any;
  return sum;
}

std::string Verdict(const SceneRow& row, const SceneBytes& bytes) {
  std::string verdict = bytes.ours <= bytes.theirs ? "met" : "MISSED";
  if (row.mostBytes >= 0) {
    const bool met = static_cast<long>(bytes.ours) <= row.mostBytes;
    verdict +=
        std::string(", at most ") + std::to_string(row.mostBytes) + ": " + (met ? "met" : "MISSED");
  }
  return verdict;
}

void PrintSceneTable(const SessionResult& session, const ReplayResult& replay) {
  std::printf("| Scene | korvacfg bytes | ncurses bytes | ratio | target |\n");
  std::printf("|---|---:|---:|---:|---|\n");
  for (const SceneRow& row : kRows) {
    const SceneBytes bytes = Sum(session, replay, row.bit);
    if (!bytes.reached) {
      std::printf("| %s | not reached | | | |\n", row.title);
      continue;
    }
    char ratio[32] = "-";
    if (bytes.theirs > 0) {
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    static_cast<double>(bytes.ours) / static_cast<double>(bytes.theirs));
    }
    std::printf("| %s | %zu | %zu | %s | %s |\n", row.title, bytes.ours, bytes.theirs, ratio,
                Verdict(row, bytes).c_str());
  }
}

void PrintTimings(const SessionResult& session) {
  const FlushTiming flush = TimeFlushes(session.steps.front().frame);
  const DecoderTiming decoder = TimeKeyDecoder();
  std::printf("\n| Measure | Result |\n|---|---|\n");
  std::printf("| full flush of the main menu (clear, then all 2000 cells) | %.1f us, %zu bytes |\n",
              flush.fullFlushMicros, flush.fullFlushBytes);
  std::printf("| flush with every cell changed | %.1f us, %zu bytes |\n", flush.everyCellMicros,
              flush.everyCellBytes);
  std::printf("| flush with nothing to send | %.2f us |\n", flush.unchangedMicros);
  std::printf("| key decoder | %.0f MB/s, %.1f million keys/s |\n", decoder.megabytesPerSecond,
              decoder.millionKeysPerSecond);
  const RetryCpu retry = MeasureRetryCpu(std::string(KORVACFG_BUILD_DIR) + "/korvacfg",
                                        std::string(KORVACFG_BUILD_DIR) + "/make_demo_game");
  if (retry.ok) {
    std::printf("| a damaged planet file retried until the report, %.1f s | %.0f ms of CPU, %.2f%% of a core (goal: at most 1%%) |\n",
                retry.wallSeconds, retry.cpuSeconds * 1000, 100 * retry.cpuSeconds / retry.wallSeconds);
  } else {
    std::printf("| a damaged planet file retried | not measured: %s |\n", retry.error.c_str());
  }
  if (session.idleCpuTicks >= 0) {
    std::printf("| waiting for a key, %.0f s at the main menu | %ld CPU ticks, %ld wake-ups |\n",
                session.idleSeconds, session.idleCpuTicks, session.idleWakeups);
  }
}

// Control bytes made visible: ESC as \e, the others as ^X.
std::string Visible(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      text += "\\e";
    } else if (byte < 0x20 || byte == 0x7F) {
      text += '^';
      text += static_cast<char>(byte ^ 0x40);
    } else {
      text += c;
    }
  }
  return text;
}

void PrintSteps(const SessionResult& session, const ReplayResult& replay) {
  for (std::size_t i = 0; i < session.steps.size(); ++i) {
    const StepResult& step = session.steps[i];
    std::printf("\n## step %zu: %s\nkorvacfg (%zu): %s\n", i, step.name.c_str(), step.bytes,
                Visible(step.output).c_str());
    if (i < replay.outputPerFrame.size()) {
      std::printf("ncurses (%zu): %s\n", replay.bytesPerFrame[i],
                  Visible(replay.outputPerFrame[i]).c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool steps = false;
  std::string korvacfg = std::string(KORVACFG_BUILD_DIR) + "/korvacfg";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--steps") {
      steps = true;
    } else {
      korvacfg = argv[i];
    }
  }
  const SessionResult session = RunInstallSession(korvacfg);
  if (!session.started || session.steps.empty()) {
    std::fprintf(stderr, "korvacfg_bench: %s\n", session.error.c_str());
    return 1;
  }
  if (!session.error.empty()) std::fprintf(stderr, "korvacfg_bench: %s\n", session.error.c_str());

  std::vector<const Frame*> frames;
  for (const StepResult& step : session.steps) frames.push_back(&step.frame);
  const ReplayResult replay = ReplayWithNcurses(frames);
  if (!replay.ok) {
    std::fprintf(stderr, "korvacfg_bench: %s\n", replay.error.c_str());
    return 1;
  }

  std::printf(
      "Bytes korvacfg sends to an 80 x 25 terminal, beside %s (TERM=xterm-256color)\n"
      "drawing the same frames. Each first frame holds its program's start: korvacfg's\n"
      "clear and modes, ncurses' alternate screen, scroll region and modes.\n\n",
      NcursesVersion().c_str());
  PrintSceneTable(session, replay);
  PrintTimings(session);
  if (steps) PrintSteps(session, replay);
  return 0;
}
