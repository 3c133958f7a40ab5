#pragma once

// The program: start-up, the main menu loop until Q, the farewell and the end.
[[noreturn]] void RunKorvacfg();

// The planet table and the two record buffers, once for the whole run (a
// failure is the runtime-error stop 203).
void AllocatePlanetStorage();
