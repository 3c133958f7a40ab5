#include "files/timers.h"

#include "files/dos_services.h"

namespace {
constexpr double kSecondsPerDay = 86400.0;
}

double SecondsNow() {
  std::uint16_t hour, minute, second, hundredths;
  ClockTime(hour, minute, second, hundredths);
  return ((hour * 3600.0 + minute * 60.0) + second) + hundredths / 100.0;
}

bool SecondsElapsed(double start, std::int16_t seconds) {
  double now = SecondsNow();
  if (now < start) start -= kSecondsPerDay;
  // Counted in whole hundredths, the clock's own unit, so that 10.00 seconds
  // made of two readings is never 9.999... and cut to 9.
  // (Rounded by hand, never negative here: the program needs no maths library.)
  auto hundredths = static_cast<std::int64_t>((now - start) * 100.0 + 0.5);
  auto whole = static_cast<std::int32_t>(hundredths / 100);
  return whole >= static_cast<std::int32_t>(seconds);
}

WaitLimitState gWaitLimit;

namespace {

double SecondsSince(double start) {
  double now = SecondsNow();
  if (now < start) start -= kSecondsPerDay;
  return now - start;
}

}  // namespace

void BoundWaits(double seconds) {
  gWaitLimit.bounded = true;
  gWaitLimit.start = SecondsNow();
  gWaitLimit.seconds = seconds;
}

bool WaitLimitReached() {
  return gWaitLimit.bounded && SecondsSince(gWaitLimit.start) >= gWaitLimit.seconds;
}

long long WaitLimitRemainingMs(long long unbounded) {
  if (!gWaitLimit.bounded) return unbounded;
  double left = gWaitLimit.seconds - SecondsSince(gWaitLimit.start);
  return left <= 0 ? 0 : static_cast<long long>(left * 1000.0 + 0.5);
}
