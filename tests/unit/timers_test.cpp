/*
 * Checks the count of seconds since midnight and the elapsed test built on it, with the virtual
 * clock placed at chosen dates and times. A start is read at one time, then the clock is moved and
 * asked whether the wait is over. The clock setting is shared by the whole program, so the fixture
 * puts the real clock back after each test.
 */
#include "files/timers.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

const CalendarDate kDay{2024, 6, 14, 5};
const CalendarDate kNextDay{2024, 6, 15, 6};

double StartAt(const TimeOfDay& time) {
  UseVirtualClock(kDay, time);
  return SecondsNow();
}

bool ElapsedAt(double start, const CalendarDate& day, const TimeOfDay& now, std::int16_t seconds) {
  UseVirtualClock(day, now);
  return SecondsElapsed(start, seconds);
}

class Timers : public ::testing::Test {
 protected:
  void TearDown() override { UseRealClock(); }
};

TEST_F(Timers, SecondsNowCountsFromMidnight) {
  EXPECT_DOUBLE_EQ(StartAt({0, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(StartAt({12, 0, 0, 50}), 43200.5);
  EXPECT_DOUBLE_EQ(StartAt({23, 59, 59, 99}), 86399.99);
}

TEST_F(Timers, ElapsedWholeSeconds) {
  struct Case {
    TimeOfDay start;
    CalendarDate day;
    TimeOfDay now;
    std::int16_t seconds;
    bool elapsed;
  } cases[] = {
      {{12, 0, 0, 50}, kDay, {12, 0, 10, 49}, 10, false},
      {{12, 0, 0, 50}, kDay, {12, 0, 10, 50}, 10, true},
      {{12, 0, 0, 30}, kDay, {12, 0, 10, 30}, 10, true},    // no cut of 9.999...
      {{23, 59, 55, 0}, kNextDay, {0, 0, 6, 0}, 10, true},  // across midnight: 11 s
      {{23, 59, 55, 0}, kNextDay, {0, 0, 4, 0}, 10, false},
      {{12, 0, 0, 0}, kDay, {12, 0, 0, 0}, 0, true},
      {{12, 0, 0, 0}, kDay, {12, 0, 0, 0}, -5, true},
      {{10, 0, 0, 0}, kNextDay, {10, 0, 5, 0}, 10, false},  // a day later counts as 5 s
      {{10, 0, 0, 0}, kNextDay, {10, 0, 5, 0}, 5, true},
  };
  for (const Case& c : cases) {
    double start = StartAt(c.start);
    // The start carries no date: 86395 s to 6 s is negative, so a day of 86400 s is added to give
    // 11, while 36000 s to 36005 s gives 5 even a day later.
    EXPECT_EQ(ElapsedAt(start, c.day, c.now, c.seconds), c.elapsed)
        << c.start.hour << ":" << c.start.second << "." << c.start.hundredths << " -> "
        << c.now.hour << ":" << c.now.second << "." << c.now.hundredths;
  }
}

TEST_F(Timers, TheRetryWaitOfTenSecondsTakesNoRealTime) {
  UseVirtualClock(kDay, {12, 0, 0, 0});
  double start = SecondsNow();
  int pauses = 0;
  while (!SecondsElapsed(start, 10)) {
    SleepMilliseconds(500);
    ++pauses;
  }
  // Twenty pauses of 500 ms make the 10 s; the readings would have to add up to half a second to
  // save one.
  EXPECT_EQ(pauses, 20);  // readings cost 10 ms each on the virtual clock
}

}  // namespace
