// The clock: the virtual clock that tests run on, and the real one.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>

namespace {

// Checks the clock through its public calls, first on virtual time and then on the system's. The
// fixture's tests set a starting moment, or let an environment variable choose it, and compare
// readings and sleeps with exact values. They share the global gClock, which TearDown puts back to
// its default state so that no setting reaches the next test. The real-clock tests have no fixture
// and select their clock themselves.
class VirtualClock : public ::testing::Test {
 protected:
  void TearDown() override { gClock = ClockState{}; }
};

long long Hundredths(const TimeOfDay& t) {
  return ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

TEST_F(VirtualClock, StandsWhereItWasSetAndEveryReadingCostsTenMilliseconds) {
  UseVirtualClock({2024, 6, 14, 0}, {15, 7, 30, 25});
  EXPECT_TRUE(VirtualClockInUse());
  TimeOfDay first = ReadTimeOfDay();
  EXPECT_EQ(first.hour, 15);
  EXPECT_EQ(first.minute, 7);
  EXPECT_EQ(first.second, 30);
  EXPECT_EQ(first.hundredths, 25);
  EXPECT_EQ(Hundredths(ReadTimeOfDay()) - Hundredths(first), 1);
}

TEST_F(VirtualClock, SleepingOnlyAdvancesIt) {
  UseVirtualClock({2024, 6, 14, 0}, {15, 7, 30, 0});
  auto before = std::chrono::steady_clock::now();
  SleepMilliseconds(10'000);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  TimeOfDay after = ReadTimeOfDay();
  EXPECT_EQ(after.second, 40);
  EXPECT_EQ(after.minute, 7);
}

TEST_F(VirtualClock, MidnightRollsTheDate) {
  struct Roll {
    CalendarDate from, to;
  };
  // The weekday in from is 0 even for 2024-06-14, a Friday, yet 6 is expected a day later, so it
  // must be worked out from the date. 2000 divides by 400 and has a February 29; 2100 divides by
  // 100 but not by 400 and has none.
  const Roll rolls[] = {
      {{2024, 6, 14, 0}, {2024, 6, 15, 6}}, {{2023, 12, 31, 0}, {2024, 1, 1, 1}},
      {{2024, 2, 28, 0}, {2024, 2, 29, 4}}, {{2023, 2, 28, 0}, {2023, 3, 1, 3}},
      {{2000, 2, 29, 0}, {2000, 3, 1, 3}},  {{2100, 2, 28, 0}, {2100, 3, 1, 1}},
  };
  for (const Roll& roll : rolls) {
    UseVirtualClock(roll.from, {23, 59, 59, 95});
    // This reading returns 95 hundredths and moves the clock to 96; the sleep adds 10, which
    // passes midnight and leaves 6. Reading the date must add nothing, or the last check fails.
    ReadTimeOfDay();
    SleepMilliseconds(100);
    CalendarDate date = ReadCalendarDate();
    TimeOfDay time = ReadTimeOfDay();
    EXPECT_EQ(date.year, roll.to.year);
    EXPECT_EQ(date.month, roll.to.month);
    EXPECT_EQ(date.day, roll.to.day);
    EXPECT_EQ(date.weekday, roll.to.weekday) << roll.to.year << "-" << roll.to.month;
    EXPECT_EQ(Hundredths(time), 6);  // 23:59:59.95 + 10 ms + 100 ms
  }
}

TEST_F(VirtualClock, ChosenByTheEnvironmentInTestBuilds) {
  setenv("KORVACFG_TEST_CLOCK", "virtual:2021-03-04 05:06:07.08", 1);
  // Clearing the state makes the next call choose the clock again from the variable.
  gClock = ClockState{};
  EXPECT_TRUE(VirtualClockInUse());
  TimeOfDay time = ReadTimeOfDay();
  CalendarDate date = ReadCalendarDate();
  EXPECT_EQ(Hundredths(time), Hundredths({5, 6, 7, 8}));
  EXPECT_EQ(date.year, 2021);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 4);
  EXPECT_EQ(date.weekday, 4);  // a Thursday

  setenv("KORVACFG_TEST_CLOCK", "virtual", 1);
  gClock = ClockState{};
  EXPECT_EQ(Hundredths(ReadTimeOfDay()), Hundredths({12, 0, 0, 0}));

  setenv("KORVACFG_TEST_CLOCK", "real", 1);
  gClock = ClockState{};
  EXPECT_FALSE(VirtualClockInUse());
  unsetenv("KORVACFG_TEST_CLOCK");
}

TEST(RealClock, MatchesTheSystemClock) {
  UseRealClock();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  TimeOfDay t = ReadTimeOfDay();
  CalendarDate d = ReadCalendarDate();
  long long seconds = (t.hour * 60LL + t.minute) * 60 + t.second;
  long long expected = (local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec;
  // If midnight falls between the two readings, 86399 against 0 leaves a remainder of 0 instead of
  // failing as a day's difference.
  EXPECT_LE(std::llabs(seconds - expected) % 86399, 2);
  EXPECT_EQ(d.weekday, local.tm_wday);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LT(t.hundredths, 100);
}

TEST(RealClock, SleepsForReal) {
  UseRealClock();
  auto before = std::chrono::steady_clock::now();
  SleepMilliseconds(60);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
}

}  // namespace
