// korvacfg_bench [--steps] [PATH-OF-KORVACFG]: runs an install with the real program
// under a pseudo-terminal for each of a few TERM values (libvterm behind the
// pty), and once inside a real tmux where there is one, has ncurses draw the
// same frames for the same terminal, and prints tables (Markdown) of the bytes
// each sends per scene, each naming the terminal behind its figures; then the
// time of a full flush, the key decoder's throughput, the start-up time and
// memory beside a C program and /bin/true, the CPU used while waiting for a key
// and while retrying a damaged planet file, and the peak memory of the commands
// on giant module lists. Every figure is taken over kRuns runs (the start-up
// over kStartupRuns): median (min-max).
// --steps adds every step's bytes from both (of the first TERM), escapes shown as \e.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tools/bench/list_memory.h"
#include "tools/bench/ncurses_replay.h"
#include "tools/bench/pty_scenes.h"
#include "tools/bench/render_timings.h"
#include "tools/bench/retry_cpu.h"
#include "tools/bench/startup.h"
#include "tools/bench/sync_cost.h"
#include "tools/bench/tmux_session.h"

namespace {

constexpr int kRuns = 5;
// The start-up, a few milliseconds against a few milliseconds, takes more runs
// to settle; korvacfg and the C program take turns run by run.
constexpr int kStartupRuns = 21;

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {values.front(), median, values.back()};
}

// "12.3 (11.9-13.0)" with `decimals` decimals; one figure where all runs agree.
std::string Text(const Spread& spread, int decimals) {
  char text[96];
  if (spread.min == spread.max) {
    std::snprintf(text, sizeof text, "%.*f", decimals, spread.median);
  } else {
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, spread.median, decimals,
                  spread.min, decimals, spread.max);
  }
  return text;
}

// The terminals the session runs on, as TERM names them, and what is behind
// the pty. libvterm repeats every glyph and answers the REP probe as xterm
// does, whatever TERM says; the Linux console is not probed, and takes no REP.
// A real tmux (kRealTmux) answers the probe itself.
struct TermRow {
  const char* name;
  const char* terminal;        // what answers korvacfg's queries and shows its bytes
  double mostFirstFrameRatio;  // a target for the first frame beside ncurses; 0 for none
};
const TermRow kTerms[] = {
    {"xterm-256color", "libvterm, answering as xterm", 0.4},
    {"tmux-256color", "libvterm, answering as xterm (not as tmux does)", 0.4},
    {"linux", "libvterm, not probed", 0},
};
const TermRow kRealTmux = {"tmux-256color", "a real tmux", 0};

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

struct Run {
  SessionResult session;
  ReplayResult replay;
};

struct SceneBytes {
  bool reached = true;
  std::vector<double> ours;
  std::vector<double> theirs;
};

SceneBytes Sum(const std::vector<Run>& runs, unsigned bit) {
  SceneBytes sum;
  for (const Run& run : runs) {
    bool any = false;
    double ours = 0;
    double theirs = 0;
    for (std::size_t i = 0; i < run.session.steps.size(); ++i) {
      const StepResult& step = run.session.steps[i];
      if ((step.scenes & bit) == 0) continue;
      any = true;
      sum.reached = sum.reached && step.reached;
      ours += static_cast<double>(step.bytes);
      if (i < run.replay.bytesPerFrame.size())
        theirs += static_cast<double>(run.replay.bytesPerFrame[i]);
    }
    sum.reached = sum.reached && any;
    sum.ours.push_back(ours);
    sum.theirs.push_back(theirs);
  }
  return sum;
}

std::string Verdict(const SceneRow& row, const TermRow& term, const Spread& ours,
                    const Spread& theirs) {
  std::string verdict = ours.max <= theirs.min ? "met" : "MISSED";
  if (row.mostBytes >= 0) {
    const bool met = ours.max <= static_cast<double>(row.mostBytes);
    verdict +=
        std::string(", at most ") + std::to_string(row.mostBytes) + ": " + (met ? "met" : "MISSED");
  }
  if (row.bit == kSceneMainMenu && term.mostFirstFrameRatio > 0) {
    const bool met = ours.max <= term.mostFirstFrameRatio * theirs.min;
    char text[64];
    std::snprintf(text, sizeof text, ", at most %.1fx: %s", term.mostFirstFrameRatio,
                  met ? "met" : "MISSED");
    verdict += text;
  }
  return verdict;
}

// REP sequences in a run's output, the probe (a REP of a space before any
// frame) left out.
long RepeatsSent(const SessionResult& session) {
  static const std::regex kRepeat("\x1b\\[[0-9]*b");
  static const std::string kProbe = "\r\u2500\x1b[b \x1b[b\x1b[6n";
  long count = 0;
  for (const StepResult& step : session.steps) {
    std::string output = step.output;
    const std::size_t probe = output.find(kProbe);
    if (probe != std::string::npos) output.erase(probe, kProbe.size());
    count += std::distance(std::sregex_iterator(output.begin(), output.end(), kRepeat),
                           std::sregex_iterator());
  }
  return count;
}

void PrintSceneTable(const TermRow& term, const std::string& terminal,
                     const std::vector<Run>& runs) {
  std::printf("\nTERM=%s on %s, %d runs, REP sequences sent per run: %ld\n\n", term.name,
              terminal.c_str(), kRuns, RepeatsSent(runs.front().session));
  std::printf("| Scene | korvacfg bytes | ncurses bytes | ratio | target |\n");
  std::printf("|---|---:|---:|---:|---|\n");
  for (const SceneRow& row : kRows) {
    const SceneBytes bytes = Sum(runs, row.bit);
    if (!bytes.reached) {
      std::printf("| %s | not reached | | | |\n", row.title);
      continue;
    }
    const Spread ours = SpreadOf(bytes.ours);
    const Spread theirs = SpreadOf(bytes.theirs);
    char ratio[32] = "-";
    if (theirs.median > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours.median / theirs.median);
    std::printf("| %s | %s | %s | %s | %s |\n", row.title, Text(ours, 0).c_str(),
                Text(theirs, 0).c_str(), ratio, Verdict(row, term, ours, theirs).c_str());
  }
}

void PrintMeasure(const char* name, const std::vector<double>& values, int decimals,
                  const char* unit) {
  std::printf("| %s | %s %s |\n", name, Text(SpreadOf(values), decimals).c_str(), unit);
}

void PrintTimings(const Run& first) {
  const Frame& menu = first.session.steps.front().frame;
  std::printf(
      "\nTERM=xterm-256color (bce) on libvterm, %d runs each (the start-up %d, korvacfg and "
      "the C program taking turns): median (min-max)\n\n",
      kRuns, kStartupRuns);
  std::printf("| Measure | Result |\n|---|---|\n");
  for (bool repeats : {true, false}) {
    std::vector<double> full, fullBytes, to, toBytes, back, backBytes, unchanged;
    for (int run = 0; run < kRuns; ++run) {
      const FlushTiming flush = TimeFlushes(menu, repeats);
      full.push_back(flush.fullFlushMicros);
      fullBytes.push_back(static_cast<double>(flush.fullFlushBytes));
      to.push_back(flush.toChangedMicros);
      toBytes.push_back(static_cast<double>(flush.toChangedBytes));
      back.push_back(flush.backMicros);
      backBytes.push_back(static_cast<double>(flush.backBytes));
      unchanged.push_back(flush.unchangedMicros);
    }
    const char* with = repeats ? "with REP" : "without REP";
    std::printf(
        "| full flush of the main menu (clear, then all 2000 cells), %s | %s us, %s bytes |\n",
        with, Text(SpreadOf(full), 1).c_str(), Text(SpreadOf(fullBytes), 0).c_str());
    std::printf(
        "| flush with every cell changed, main menu to changed screen, %s | %s us, %s bytes |\n",
        with, Text(SpreadOf(to), 1).c_str(), Text(SpreadOf(toBytes), 0).c_str());
    std::printf("| flush with every cell changed, back to the main menu, %s | %s us, %s bytes |\n",
                with, Text(SpreadOf(back), 1).c_str(), Text(SpreadOf(backBytes), 0).c_str());
    if (repeats) PrintMeasure("flush with nothing to send", unchanged, 2, "us");
  }
  std::vector<double> megabytes, keys;
  for (int run = 0; run < kRuns; ++run) {
    const DecoderTiming decoder = TimeKeyDecoder();
    megabytes.push_back(decoder.megabytesPerSecond);
    keys.push_back(decoder.millionKeysPerSecond);
  }
  PrintMeasure("key decoder, MB/s", megabytes, 0, "MB/s");
  PrintMeasure("key decoder, million keys/s", keys, 1, "million keys/s");
}

void PrintStartup(const std::string& korvacfg, const Run& first) {
  const StartupRuns runs =
      MeasureStartup(korvacfg, std::string(KORVACFG_BUILD_DIR) + "/write_frame",
                     first.session.steps.front().output, kStartupRuns);
  if (!runs.ok) {
    std::printf("| start-up | not measured: %s |\n", runs.error.c_str());
    return;
  }
  const Spread ours = SpreadOf(runs.korvacfgMillis);
  const Spread writer = SpreadOf(runs.writerMillis);
  const Spread rss = SpreadOf(runs.korvacfgRssKb);
  const Spread trueRss = SpreadOf(runs.trueRssKb);
  PrintMeasure("start to first frame, korvacfg (TERM=xterm-256color, probe answered)",
               runs.korvacfgMillis, 2, "ms");
  PrintMeasure("start to first frame, a C program writing the same bytes in one write",
               runs.writerMillis, 2, "ms");
  std::printf("| first frame, korvacfg / C program (medians) | %.2fx (goal: at most 1.5x): %s |\n",
              ours.median / writer.median, ours.median <= 1.5 * writer.median ? "met" : "MISSED");
  PrintMeasure("peak RSS, korvacfg (start, main menu, Q)", runs.korvacfgRssKb, 0, "kB");
  PrintMeasure("peak RSS, the C program", runs.writerRssKb, 0, "kB");
  PrintMeasure("peak RSS, /bin/true", runs.trueRssKb, 0, "kB");
  std::printf("| peak RSS, korvacfg / true (medians) | %.2fx (goal: at most 2x): %s |\n",
              rss.median / trueRss.median, rss.median <= 2 * trueRss.median ? "met" : "MISSED");
}

void PrintCpu(const std::vector<Run>& runs) {
  std::vector<double> cpu, share, wall;
  for (int run = 0; run < kRuns; ++run) {
    const RetryCpu retry = MeasureRetryCpu(std::string(KORVACFG_BUILD_DIR) + "/korvacfg",
                                           std::string(KORVACFG_BUILD_DIR) + "/make_demo_game");
    if (!retry.ok) {
      std::printf("| a damaged planet file retried | not measured: %s |\n", retry.error.c_str());
      return;
    }
    wall.push_back(retry.wallSeconds);
    cpu.push_back(retry.cpuSeconds * 1000);
    share.push_back(100 * retry.cpuSeconds / retry.wallSeconds);
  }
  const Spread most = SpreadOf(share);
  std::printf(
      "| a damaged planet file retried until the report, %s s | %s ms of CPU, %s%% of a core "
      "(goal: at most 1%%): %s |\n",
      Text(SpreadOf(wall), 1).c_str(), Text(SpreadOf(cpu), 0).c_str(), Text(most, 2).c_str(),
      most.max <= 1 ? "met" : "MISSED");
  std::vector<double> ticks, wakeups;
  double seconds = 0;
  for (const Run& run : runs) {
    if (run.session.idleCpuTicks < 0) continue;
    seconds = run.session.idleSeconds;
    ticks.push_back(static_cast<double>(run.session.idleCpuTicks));
    wakeups.push_back(static_cast<double>(run.session.idleWakeups));
  }
  if (ticks.empty()) return;
  std::printf("| waiting for a key, %.0f s at the main menu | %s CPU ticks, %s wake-ups |\n",
              seconds, Text(SpreadOf(ticks), 0).c_str(), Text(SpreadOf(wakeups), 0).c_str());
}

void PrintListMemory() {
  const ListMemory memory = MeasureListMemory(std::string(KORVACFG_BUILD_DIR) + "/korvacfg",
                                              std::string(KORVACFG_BUILD_DIR) + "/make_demo_game");
  if (!memory.ok) {
    std::printf("| peak RSS on giant module lists | not measured: %s |\n", memory.error.c_str());
    return;
  }
  for (const ListMemoryRow& row : memory.rows) {
    const bool met = row.peakKb > 0 && row.peakKb <= kListMemoryBoundKb;
    std::printf("| peak RSS, %s (exit %d) | %ld kB (goal: at most %ld kB): %s |\n",
                row.what.c_str(), row.exitCode, row.peakKb, kListMemoryBoundKb,
                met ? "met" : "MISSED");
  }
}

// What a sync costs where the build folder is: the install waits for one
// data sync of the list and, for a new list, one folder sync.
void PrintSyncCost() {
  const SyncCost cost = MeasureSyncCost(KORVACFG_BUILD_DIR, 20);
  if (!cost.ok) {
    std::printf("| a line appended and synced | not measured: %s |\n", cost.error.c_str());
    return;
  }
  PrintMeasure("fdatasync of a line appended to a list, build folder's disk", cost.appendSyncMs, 3,
               "ms");
  PrintMeasure("fsync of the folder after a rename, build folder's disk", cost.folderSyncMs, 3,
               "ms");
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

// kRuns sessions on `term`, each with ncurses' replay of its frames; false
// (with a message) when one fails.
bool RunSessions(const std::string& korvacfg, const char* term, std::vector<Run>& runs) {
  for (int i = 0; i < kRuns; ++i) {
    Run run;
    run.session = RunInstallSession(korvacfg, term);
    if (!run.session.started || run.session.steps.empty()) {
      std::fprintf(stderr, "korvacfg_bench: TERM=%s: %s\n", term, run.session.error.c_str());
      return false;
    }
    if (!run.session.error.empty()) {
      std::fprintf(stderr, "korvacfg_bench: TERM=%s: %s\n", term, run.session.error.c_str());
    }
    std::vector<const Frame*> frames;
    for (const StepResult& step : run.session.steps) frames.push_back(&step.frame);
    run.replay = ReplayWithNcurses(frames, term);
    if (!run.replay.ok) {
      std::fprintf(stderr, "korvacfg_bench: %s\n", run.replay.error.c_str());
      return false;
    }
    runs.push_back(std::move(run));
  }
  return true;
}

// The same install inside a real tmux, beside what ncurses sent for the same
// frames on TERM=tmux-256color (ncurses reads terminfo and asks the terminal
// nothing, so its bytes do not depend on what is behind the pty).
void PrintRealTmuxTable(const std::string& korvacfg, const std::vector<Run>& tmuxOnLibvterm) {
  const std::string version = TmuxVersion();
  if (version.empty()) {
    std::printf("\nTERM=%s on %s: not measured, tmux is missing (Debian's tmux)\n", kRealTmux.name,
                kRealTmux.terminal);
    return;
  }
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    Run run;
    run.session = RunInstallSessionInTmux(korvacfg);
    if (!run.session.started || !run.session.error.empty()) {
      std::printf("\nTERM=%s on %s: not measured: %s\n", kRealTmux.name, version.c_str(),
                  run.session.error.c_str());
      return;
    }
    run.replay = tmuxOnLibvterm[static_cast<std::size_t>(i)].replay;
    runs.push_back(std::move(run));
  }
  PrintSceneTable(kRealTmux, version + ", which answers the probe itself", runs);
}

}  // namespace

int main(int argc, char** argv) {
  bool steps = false;
  std::string korvacfg = std::string(KORVACFG_BUILD_DIR) + "/korvacfg";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--steps") {
      steps = true;
    } else {
      // Absolute: the runs start it from scratch folders of their own.
      korvacfg = std::filesystem::absolute(argv[i]).string();
    }
  }
  std::printf(
      "Bytes korvacfg sends to an 80 x 25 terminal (a pty read by libvterm, which\n"
      "answers the start-up queries and repeats every glyph as xterm does, or a\n"
      "real tmux), "
      "beside %s drawing the same frames for the same TERM; median (min-max) of\n"
      "%d runs. Each first frame holds its program's start: korvacfg's queries,\n"
      "clear and modes, ncurses' alternate screen, scroll region and modes.\n",
      NcursesVersion().c_str(), kRuns);
  std::vector<std::vector<Run>> all;
  for (const TermRow& term : kTerms) {
    std::vector<Run> runs;
    if (!RunSessions(korvacfg, term.name, runs)) return 1;
    PrintSceneTable(term, term.terminal, runs);
    all.push_back(std::move(runs));
  }
  PrintRealTmuxTable(korvacfg, all[1]);
  PrintTimings(all.front().front());
  PrintStartup(korvacfg, all.front().front());
  PrintCpu(all.front());
  PrintListMemory();
  PrintSyncCost();
  if (steps) PrintSteps(all.front().front().session, all.front().front().replay);
  return 0;
}
