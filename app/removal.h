#pragma once

#include <cstdint>

// The removal dialogue: takes every copy of the module's entry out of one
// planet's module list.
void RemoveModule();

struct RemovalOutcome {
  bool listThere = false;  // the planet has a module list
  int removed = 0;         // copies of the entry taken out
};

// The removal's work on one planet: copies its list without this module's
// lines and puts the copy in its place (or deletes the list when nothing is
// left). `announce` shows each copy found on the screen, as the dialogue does.
RemovalOutcome TakeModuleOff(std::int32_t planet, bool announce);
