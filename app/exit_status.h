// The exit statuses of the command line, one for each outcome. 20 to 39 are
// the commands' own: no runtime-error stop uses them, and a runtime-error stop
// keeps its own code (2 file not found, 5 access denied, ...), as does 255
// (a signal or Ctrl-Break).
#pragma once

enum CommandStatus {
  kStatusDone = 0,           // installed, removed, listed; check: all ok
  kStatusWarnings = 1,       // check: warnings only
  kStatusUsage = 2,          // a bad command line
  kStatusCheckErrors = 2,    // check: errors
  kStatusAlreadyThere = 20,  // install: the planet has the module already
  kStatusNotThere = 21,      // uninstall: the module is not on the planet (on none, for all)
  kStatusPlanetFull = 22,    // install: the planet has eight modules
  kStatusNoSuchPlanet = 23,  // the planet is not in PLANETS.DAT
  kStatusNoGameDir = 24,     // no PLANETS.DAT in the game directory
  kStatusHeld = 25,          // another program held a file past the wait
  kStatusFailed = 26,        // a file of the game could not be read or written
  kStatusEntryTooLong = 27,  // the module's line would not fit in 255 characters
};
