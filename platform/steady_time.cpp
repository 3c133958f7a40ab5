/*
 * Reads CLOCK_MONOTONIC, cut to whole milliseconds: 2 s and 1,999,999 ns give 2001.
 */
#include "platform/steady_time.h"

#include <time.h>

long long SteadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}
