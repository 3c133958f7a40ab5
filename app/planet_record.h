// PLANETS.DAT, the game's planet file, as far as KORVACFG reads it: no header,
// fixed records one after another, planet n at byte (n - 1) x the record
// size; the planet count is the file's size over the record size, rounded
// down. Every other byte of a record belongs to the game. The installer, the
// health check and the demo game maker all take the layout from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kPlanetRecordSize = 2269;

// A length byte, then that many characters; KORVACFG keeps the first 30.
constexpr int kPlanetNameOffset = 0;
constexpr std::size_t kPlanetNameLimit = 30;

// Single bytes; each non-zero one is a module the game already counts on the
// planet (together with the lines of its module list).
constexpr int kModuleFlagsOffset = 1191;
constexpr int kModuleFlagCount = 20;

// Non-zero: the planet is deleted.
constexpr int kDeletedFlagOffset = 1874;

// The game's limit of modules on one planet.
constexpr int kModuleLimit = 8;

// The planet table has entries for planets 1 to 100: only those can be chosen.
constexpr int kPlanetTableSize = 100;

// "1 to 100", as the messages name the planets that can be chosen.
inline std::string ChoosablePlanets() {
  return "1 to " + std::to_string(kPlanetTableSize);
}

// The planet's name in a record, cut to the characters KORVACFG keeps.
inline std::string_view RecordPlanetName(const std::uint8_t* record) {
  std::size_t length = std::min<std::size_t>(record[kPlanetNameOffset], kPlanetNameLimit);
  return {reinterpret_cast<const char*>(record + kPlanetNameOffset + 1), length};
}

inline bool RecordPlanetDeleted(const std::uint8_t* record) {
  return record[kDeletedFlagOffset] != 0;
}
