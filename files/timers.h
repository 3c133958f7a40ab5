// Waits measured in seconds on the time-of-day clock, which starts again at
// midnight. A time is seconds since midnight, from 0 up to (not including) 86400.
#pragma once

#include <cstdint>

double SecondsNow();

// Whether at least `seconds` whole seconds have passed since `start`. A wait
// that crosses midnight counts on from the day before; one of a whole day or
// more is not recognised.
bool SecondsElapsed(double start, std::int16_t seconds);
