#pragma once

// The install dialogue: puts the module's entry into one planet's module list.
void InstallModule();

// What putting the entry on the current planet came to.
enum class InstallOutcome { kAppended, kPlanetFull, kAlreadyThere, kEntryTooLong };

// The install's work on the current planet, shown nowhere: reads its record
// (waiting while the game writes it), refuses a second copy and a ninth module,
// and appends the entry (or writes a first list whole).
InstallOutcome PutModuleEntry();

// After kAppended: a failed append ends the program here; then the game
// directory and the planet are saved for the next run.
void ConfirmInstall();
