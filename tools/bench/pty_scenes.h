// One run of the real korvacfg under an 80 x 25 pseudo-terminal: the keys of an
// install, each step's bytes, and the screen after each step as a terminal
// emulator shows it (the frame that ncurses is then asked to draw).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The scenes of the table; a step may belong to several (a typed character is
// also part of the install dialogue).
enum SceneBit : unsigned {
  kSceneMainMenu = 1u << 0,
  kScenePlanetScreen = 1u << 1,
  kSceneInsertChar = 1u << 2,
  kSceneOverwriteChar = 1u << 3,
  kSceneCursorMove = 1u << 4,
  kSceneNoChange = 1u << 5,
  kSceneInstall = 1u << 6,
};

struct FrameCell {
  char32_t glyph = U' ';
  int foreground = 7;  // palette index, ANSI order (0-15)
  int background = 0;  // palette index, ANSI order (0-7); -1 the terminal's default
  bool blink = false;
};

struct Frame {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  FrameCell cells[kRows][kColumns];
  int cursorColumn = 0;  // 0-based
  int cursorRow = 0;
  bool cursorVisible = true;
  bool cursorBlock = false;
};

struct StepResult {
  std::string name;
  unsigned scenes = 0;
  std::size_t bytes = 0;  // what korvacfg wrote during the step
  std::string output;     // those bytes
  bool reached = false;   // the screen showed what the step expects
  Frame frame;            // the screen once the program waits again
};

struct SessionResult {
  bool started = false;
  std::string error;
  std::vector<StepResult> steps;
  // Waiting for a key at the main menu: CPU ticks and context switches
  // (wake-ups) of the program over a quiet time.
  double idleSeconds = 0;
  long idleCpuTicks = -1;
  long idleWakeups = -1;
};

// One step of the install: the keys (as xterm sends them), the scenes it
// counts for and a text the screen shows once it is done ("" for none).
struct InstallStep {
  const char* name;
  std::string_view keys;
  unsigned scenes;
  const char* expect;
};
const std::vector<InstallStep>& InstallSteps();

// The game and the door folder with a copy of korvacfg in `root` (GAME, DOOR).
bool MakeInstallFixture(const std::string& root, const std::string& korvacfgPath,
                        std::string& error);

// Runs the install of the module on planet 1 of a small demo game in a scratch
// directory, with the keys of an operator who types the game directory,
// corrects it in both editing modes and answers Y.
// `term` is the TERM the program is given; the emulated terminal (libvterm)
// answers the start-up queries as a terminal that repeats characters (REP).
SessionResult RunInstallSession(const std::string& korvacfgPath, const std::string& term);
