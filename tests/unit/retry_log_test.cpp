/*
 * Drives the file retry logic and its error report on a virtual clock. A FileOpDone call whose
 * first argument is 0 stores the time in gRetryLog.retryStart, and later calls with 300 measure
 * from it, so the starting call has to come first. Success returns true and a failure within the
 * limit returns false. A failure past the limit appends a line to ERROR.LOG and ends the process,
 * which is why those tests run it in a child.
 */
#include "files/retry_log.h"

#include <gtest/gtest.h>

#include "console/markup_writer.h"
#include "platform/clock.h"
#include "tests/unit/temp_drive.h"
#include "tests/unit/test_support.h"

namespace {

const CalendarDate kJune14{2024, 6, 14, 5};

class RetryLog : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsoleForTest(); }
  // The virtual clock outlives the fixture, so without this step later tests would run on it.
  void TearDown() override { UseRealClock(); }
};

TEST_F(RetryLog, SuccessAndStartOfTheClock) {
  UseVirtualClock(kJune14, {12, 0, 0, 0});
  EXPECT_FALSE(FileOpDone(0, 5, "ANY"));
  // Hundredths of a second since midnight: 12 x 360,000. The call started the clock although it
  // reported a failure.
  EXPECT_EQ(gRetryLog.retryStart, 4'320'000);
  UseVirtualClock(kJune14, {13, 0, 0, 0});
  EXPECT_TRUE(FileOpDone(300, 0, "ANY"));
  EXPECT_EQ(gRetryLog.retryStart, 4'320'000);
}

TEST_F(RetryLog, FailuresAreRetriedForExactlyThreeSeconds) {
  UseVirtualClock(kJune14, {12, 0, 0, 0});
  FileOpDone(0, 0, "");
  UseVirtualClock(kJune14, {12, 0, 3, 0});  // elapsed exactly 300
  EXPECT_FALSE(FileOpDone(300, 5, "READING PLANETS.DAT"));
  // Clock started at 23:59:59.50, failure at 00:00:02.50: 300 across midnight.
  UseVirtualClock(kJune14, {23, 59, 59, 50});
  FileOpDone(0, 0, "");
  // From 8,639,950 to 250 is -8,639,700; adding a day of 8,640,000 gives 300, still within the
  // limit.
  UseVirtualClock(kJune14, {0, 0, 2, 50});
  EXPECT_FALSE(FileOpDone(300, 5, "READING PLANETS.DAT"));
}

TEST_F(RetryLog, TimeStamps) {
  struct Case {
    TimeOfDay time;
    CalendarDate date;
    const char* visible;
  } cases[] = {
      {{0, 5, 0, 0}, kJune14, "12:05 AM ON 06-14 "},
      {{9, 30, 0, 0}, {2024, 3, 1, 5}, "9:30 AM ON 03-01 "},
      {{12, 0, 0, 0}, kJune14, "12:00 PM ON 06-14 "},
      {{13, 7, 0, 0}, kJune14, "1:07 PM ON 06-14 "},
      {{23, 59, 0, 0}, kJune14, "11:59 PM ON 06-14 "},
  };
  for (const Case& c : cases) {
    UseVirtualClock(c.date, c.time);
    EXPECT_EQ(StripCodes(TimeStamp()).str(), c.visible);
  }
  UseVirtualClock(kJune14, {9, 5, 0, 0});
  // Each backtick takes the next character with it, so "`99" shows as a single 9.
  EXPECT_EQ(TimeStamp().str(), "`99`%:`905 AM ON `906`%-`914 ");
}

TEST_F(RetryLog, ErrorTexts) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {{2, "File not found"},      {5, "File access denied"},
               {100, "Disk read error"},   {106, "Invalid numeric format"},
               {7, "Unknown Error"},       {153, "Unknown Error"},
               {1000, "Unknown Error"},    {163, "Strange Ass Error?! (unknown)"},
               {255, "Control Break Exit"}};
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code).str(), c.text) << c.code;
  // A backtick in the name loses itself and the character after it.
  EXPECT_EQ(StripCodes(ErrorReport(5, "READ`1ING")).str(),
            "  ERROR 5 with file READING File access denied");
}

TEST_F(RetryLog, TheReportEndsTheProgramAndAppendsToErrorLog) {
  TempDrive drive;
  // The ^Z that ends the old log is absent from the text expected below: the new line takes its
  // place.
  WriteHostFile(drive.C("ERROR.LOG"), "earlier\r\n\x1A");
  EXPECT_EXIT(
      {
        UseVirtualClock(kJune14, {15, 7, 0, 0});
        FileOpDone(0, 0, "");
        while (!FileOpDone(300, 100, "READING PLANETS.DAT")) {
        }
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadHostFile(drive.C("ERROR.LOG")),
            "earlier\r\n3:07 PM ON 06-14    ERROR 100 with file READING PLANETS.DAT Disk "
            "read error\r\n");
}

// At 08:00 a start of 0 means 2,880,000 hundredths have passed, far over 300, so the first failure
// ends the process.
TEST_F(RetryLog, WithoutAStartedClockTheReportFollowsAtOnce) {
  TempDrive drive;
  EXPECT_EXIT(
      {
        gRetryLog.retryStart = 0;
        UseVirtualClock(kJune14, {8, 0, 0, 0});
        FileOpDone(300, 5, "SEEKING PLANETS.DAT");
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(ReadHostFile(drive.C("ERROR.LOG")).find("ERROR 5 with file SEEKING"),
            std::string::npos);
}

}  // namespace
