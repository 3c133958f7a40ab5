#pragma once

#include <cstdint>

#include "platform/short_string.h"

// Sets the planet count and fills the planet table from PLANETS.DAT in the game
// directory; every step is retried for 3 seconds, then reported and the program
// ends. Records past the table's 100 entries are read but ignored.
void LoadPlanetTable();

// Fills the current planet record with the record of `planet` and sets the
// planet count; waits up to 10 seconds while another program may write the file.
// Returns only on success.
void ReadPlanetRecord(std::int16_t planet);

// Whether the table holds an entry for `planet` (1 to the planet count).
bool PlanetInTable(std::int32_t planet);
// The planet's name from the table, or a placeholder for a planet it lacks.
Str PlanetName(std::int32_t planet);
bool PlanetDeleted(std::int32_t planet);
