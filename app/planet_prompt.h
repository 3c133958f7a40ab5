#pragma once

// Asks for a planet number, bounded by the planet count; the answer becomes the
// current planet. False when the operator gave up (0, or nothing in the
// table): the current planet is then kNoPlanet.
bool AskPlanet();

// The planet a dialogue proposes: the current one, planet 1 where there is none
// (an earlier prompt given up, or settings that hold 0).
void ProposeAPlanet();
