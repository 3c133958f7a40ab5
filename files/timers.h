// Waits measured in seconds on the time-of-day clock, which starts again at
// midnight. A time is seconds since midnight, from 0 up to (not including) 86400.
#pragma once

#include <cstdint>

double SecondsNow();

// Whether at least `seconds` whole seconds have passed since `start`. A wait
// that crosses midnight counts on from the day before; one of a whole day or
// more is not recognised.
bool SecondsElapsed(double start, std::int16_t seconds);

// A bound on all the waiting of one run (the command line's --wait): every
// retry loop gives up once it has passed, as it does at the end of its own wait.
struct WaitLimitState {
  bool bounded = false;
  double start = 0;    // SecondsNow when the bound was set
  double seconds = 0;  // how long from then
};

extern WaitLimitState gWaitLimit;

// From now on, waits end after `seconds` in all.
void BoundWaits(double seconds);
// Whether the bound is set and has passed.
bool WaitLimitReached();
// Milliseconds left of the bound; `unbounded` when no bound is set.
long long WaitLimitRemainingMs(long long unbounded);
