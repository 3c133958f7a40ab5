/*
 * Time of day, date and sleep come either from the host's clock or from a virtual one kept in
 * gClock as a day number and the milliseconds into that day. The reading and sleeping calls first
 * settle which clock is in use, once for the run; UseVirtualClock and UseRealClock settle it
 * outright, so a later first reading no longer looks at the environment. Sleeping and reading the
 * time push the virtual clock forward through one helper, and the date is worked out from the day
 * number when asked for.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

ClockState gClock;

namespace {

constexpr long long kMillisecondsPerDay = 24LL * 60 * 60 * 1000;
// Every reading of the virtual clock moves it on by this much, so that a loop
// that only watches the clock (the retry loops) still comes to its end.
constexpr long long kReadingCostMs = 10;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  // Gives the days before a month counted from March: April is 1, and (153 + 2) / 5 = 31.
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate CivilFromDays(long long days) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing by 365. Day 1460 is the 29 February that ends year 3:
  // 1459 / 365 gives 3, where 1460 / 365 would give 4.
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2));
  // 1970-01-01 was a Thursday.
  date.weekday = static_cast<int>(((days - 719468) % 7 + 7 + 4) % 7);
  return date;
}

struct LocalNow {
  CalendarDate date;
  TimeOfDay time;
};

LocalNow ReadRealClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalNow result;
  result.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
  result.time = {local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(now.tv_nsec / 10'000'000)};
  return result;
}

long long MillisecondsOf(const TimeOfDay& time) {
  return ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.hundredths * 10;
}

// Moves the virtual clock on, rolling the date over at midnight.
void AdvanceVirtualClock(long long milliseconds) {
  gClock.virtualMs += milliseconds;
  if (gClock.virtualMs >= kMillisecondsPerDay) {
    // One long sleep may pass several midnights, hence the division.
    gClock.virtualDay += gClock.virtualMs / kMillisecondsPerDay;
    gClock.virtualMs %= kMillisecondsPerDay;
  }
}

#ifdef KORVACFG_TEST_SEAMS
// "virtual" or "virtual:YYYY-MM-DD HH:MM:SS.hh"; anything else keeps the real clock.
void StartFromEnvironment() {
  const char* setting = std::getenv("KORVACFG_TEST_CLOCK");
  if (setting == nullptr || std::strncmp(setting, "virtual", 7) != 0) return;
  LocalNow start = ReadRealClock();
  start.time = {12, 0, 0, 0};
  if (setting[7] == ':') {
    LocalNow given;
    // Unless all seven fields are read, today at noon stands. The last is a plain count of
    // hundredths, so ".5" means 5.
    if (std::sscanf(setting + 8, "%d-%d-%d %d:%d:%d.%d", &given.date.year, &given.date.month,
                    &given.date.day, &given.time.hour, &given.time.minute, &given.time.second,
                    &given.time.hundredths) == 7) {
      start = given;
    }
  } else if (setting[7] != '\0') {
    return;
  }
  UseVirtualClock(start.date, start.time);
}
#endif

void ChooseClockOnce() {
  if (gClock.chosen) return;
  gClock.chosen = true;
#ifdef KORVACFG_TEST_SEAMS
  StartFromEnvironment();
#endif
}

}  // namespace

TimeOfDay ReadTimeOfDay() {
  ChooseClockOnce();
  if (!gClock.virtualClock) return ReadRealClock().time;
  long long ms = gClock.virtualMs;
  TimeOfDay time;
  time.hundredths = static_cast<int>(ms / 10 % 100);
  time.second = static_cast<int>(ms / 1000 % 60);
  time.minute = static_cast<int>(ms / 60000 % 60);
  time.hour = static_cast<int>(ms / 3600000);
  // Moved on only after the fields are taken: a reading of 23:59:59.99 returns that time, yet
  // leaves the clock at midnight of the next day.
  AdvanceVirtualClock(kReadingCostMs);
  return time;
}

CalendarDate ReadCalendarDate() {
  ChooseClockOnce();
  if (!gClock.virtualClock) return ReadRealClock().date;
  return CivilFromDays(gClock.virtualDay);
}

void SleepMilliseconds(unsigned milliseconds) {
  ChooseClockOnce();
  if (gClock.virtualClock) {
    AdvanceVirtualClock(milliseconds);
    return;
  }
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000L};
  // A signal cuts the sleep short; go on sleeping unless it asks the program to stop.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    // nanosleep has put the time left into rest, so the next round sleeps only the remainder.
    TerminalServiceSignals();
    if (BreakRequested()) return;
  }
}

void UseVirtualClock(const CalendarDate& date, const TimeOfDay& time) {
  gClock.chosen = true;
  gClock.virtualClock = true;
  gClock.virtualDay = DaysFromCivil(date.year, date.month, date.day);
  // Keeps the count below one day: 24:00:00 becomes 00:00:00 of the same date.
  gClock.virtualMs = MillisecondsOf(time) % kMillisecondsPerDay;
}

void UseRealClock() {
  gClock.chosen = true;
  gClock.virtualClock = false;
}

bool VirtualClockInUse() {
  ChooseClockOnce();
  return gClock.virtualClock;
}
