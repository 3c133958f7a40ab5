#pragma once

// The program: start-up, the main menu loop until Q, the farewell and the end.
[[noreturn]] void RunKorvacfg();

// The planet table and the two record buffers, once for the whole run (a
// failure is the runtime-error stop 203).
void AllocatePlanetStorage();

// A drive map (KORVACFG_DRIVES) the program cannot run with stops it before
// anything is drawn or written: a message on standard error, exit status 2.
// The entries it would write would name drives the game does not have.
void StopOnBadDriveMap();
