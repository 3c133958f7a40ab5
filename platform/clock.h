// The one clock source of the program: time of day, date and sleeping. Test
// builds can replace it with a virtual clock that sleeping advances, so that
// waits of seconds take no real time.
#pragma once

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct CalendarDate {
  int year = 0, month = 0, day = 0, weekday = 0;  // weekday 0 = Sunday
};

struct ClockState {
  bool chosen = false;  // the test-build environment setting has been looked at
  bool virtualClock = false;
  long long virtualDay = 0;  // days since 1970-01-01
  long long virtualMs = 0;   // milliseconds since midnight
};

extern ClockState gClock;

// On the virtual clock every reading moves the clock on by 10 milliseconds.
TimeOfDay ReadTimeOfDay();
CalendarDate ReadCalendarDate();

// Sleeps (never spins); a stop signal (see BreakRequested) ends the sleep early.
// On the virtual clock it only advances the clock.
void SleepMilliseconds(unsigned milliseconds);

// Switches to a virtual clock standing at the given local date and time. Test
// builds start on it when KORVACFG_TEST_CLOCK is "virtual" (today, 12:00:00.00)
// or "virtual:YYYY-MM-DD HH:MM:SS.hh".
void UseVirtualClock(const CalendarDate& date, const TimeOfDay& time);
void UseRealClock();
bool VirtualClockInUse();
