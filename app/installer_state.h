// What the installer knows for the whole run: where it lives, which game it
// works on, which planet it proposes, and the planet storage allocated at
// start-up. Every dialogue reads and changes this one struct.
#pragma once

#include <cstdint>

#include "app/planet_record.h"
#include "platform/short_string.h"

struct PlanetEntry {
  Str name;                      // at most 30 characters
  std::uint8_t deleted = 0;      // non-zero: the planet is deleted
  std::uint8_t moduleFlags = 0;  // the record's non-zero module flags
};

// Why the module's folder cannot be named in a module entry (see door_folder.h).
enum class DoorFolderFault : std::uint8_t {
  kNone,
  kTooLong,   // its DOS path leaves no room for the entry in a list's line
  kNotCp437,  // a name in its path has a character that code page 437 lacks
};

// The current planet when there is none: the planet prompt given up (its "0
// to abort"), or a settings file that holds 0. Set by AskPlanet and the
// settings, read by AskPlanet and ProposeAPlanet (app/planet_prompt.cpp).
constexpr std::int8_t kNoPlanet = 0;
constexpr std::int8_t kFirstPlanet = 1;

struct InstallerState {
  Str programDir;  // always ends with a backslash
  DoorFolderFault doorFolderFault = DoorFolderFault::kNone;
  Str gameDir;
  std::int8_t currentPlanet = kFirstPlanet;  // kNoPlanet: none
  std::int16_t planetCount = 0;
  // Allocated once at start-up and never freed; entry i is planet i + 1.
  PlanetEntry* planetTable = nullptr;
  std::uint8_t* scratchRecord = nullptr;
  std::uint8_t* currentRecord = nullptr;
  // The last menu key: set by GetChoice in the main menu (RunMainMenu) and the
  // install dialogue (AskInstallChoice), each of which reads it right there.
  char choiceKey = 0;
};

extern InstallerState gInstaller;
