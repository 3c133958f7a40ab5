#pragma once

// Asks for a planet number, bounded by the planet count; 0 means the operator
// gave up. The answer becomes the current planet.
void AskPlanet();
