// Milliseconds of the system's steady clock, never the virtual one
// (platform/clock.h): for the platform's own short timings (the lone Esc, the
// terminal's answers, the stand-in bell, the wait for another copy's lock).
// Apart from the program's clock, so that the terminal can time its answers
// while the clock's sleep serves the terminal's signals.
#pragma once

long long SteadyMilliseconds();
