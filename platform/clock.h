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

TimeOfDay ReadTimeOfDay();
CalendarDate ReadCalendarDate();

// Sleeps (never spins). On the virtual clock it only advances the clock.
void SleepMilliseconds(unsigned milliseconds);

// Switches to a virtual clock standing at the given local date and time.
void UseVirtualClock(const CalendarDate& date, const TimeOfDay& time);
void UseRealClock();
bool VirtualClockInUse();
