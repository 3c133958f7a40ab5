/*
 * Gives callers a loop for file operations that may fail for a while. A caller first calls
 * FileOpDone with timeout 0, then repeats its operation and passes each result in until it gets
 * true. The start time lies in the one gRetryLog, so starting a second loop inside a first
 * restarts the clock of both. Once the time is used up, ReportFileError builds the report, shows
 * it, logs it and does not return.
 */
#include "files/retry_log.h"

#include "console/console_services.h"
#include "console/markup_writer.h"
#include "files/dos_services.h"
#include "files/file_utils.h"
#include "files/text_utils.h"
#include "platform/dos_handles.h"
#include "platform/program_end.h"

RetryLogState gRetryLog;

namespace {

// 24 x 60 x 60 x 100: the count at which HundredthsOfDay starts again from 0.
constexpr std::int32_t kHundredthsPerDay = 8'640'000;
// In milliseconds, unlike the timeouts: one pause is one hundredth of a second.
constexpr unsigned kRetryPauseMs = 10;

struct ErrorMessage {
  std::uint16_t code;
  const char* text;
};

constexpr ErrorMessage kErrorMessages[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector Not Found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {163, "Strange Ass Error?! (unknown)"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
    {255, "Control Break Exit"},
};

}  // namespace

std::int32_t HundredthsOfDay() {
  std::uint16_t hour, minute, second, hundredths;
  ClockTime(hour, minute, second, hundredths);
  // From 0 to 8,639,999, which fits 32 bits; 9:05:00.00 gives 3,270,000.
  return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
}

Str TimeStamp() {
  std::uint16_t hour, minute, second, hundredths;
  ClockTime(hour, minute, second, hundredths);
  std::uint16_t year, month, day, weekday;
  ClockDate(year, month, day, weekday);
  // Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as 1.
  std::int32_t shown = hour % 12 == 0 ? 12 : hour % 12;
  return "`9" + IntToStr(shown) + "`%:`9" + TwoDigitStr(minute) + " " + (hour < 12 ? "AM" : "PM") +
         " ON " + "`9" + TwoDigitStr(month) + "`%-`9" + TwoDigitStr(day) + " ";
}

Str ErrorText(std::uint16_t code) {
  // The first match wins, so the table needs no order; a code in one of its gaps, such as 153,
  // falls through to the text below.
  for (const ErrorMessage& message : kErrorMessages) {
    if (message.code == code) return message.text;
  }
  return "Unknown Error";
}

Str ErrorReport(std::int32_t result, const Str& name) {
  return "  `bERROR`8 `%" + IntToStr(result) + " `9with file `!" + name + " `9" +
         ErrorText(static_cast<std::uint16_t>(result));
}

void ReportFileError(std::int32_t result, const Str& name) {
  Str report = ErrorReport(result, name);
  PutLine();
  PutText(StripCodes(report));
  PutLine();
  // Takes the pending reason before the log is written, since a failed append to ERROR.LOG would
  // leave a reason of its own.
  WriteFileRefusal();
  // The log's own failures are not checked: the program ends the same way.
  // Writing it must not make a file that another program holds look failed.
  bool heldByAnother = gDosHandles.lastRefusalShared;
  AppendLine(StripCodes(TimeStamp()) + " " + StripCodes(report), "ERROR.LOG", {.synced = false});
  gDosHandles.lastRefusalShared = heldByAnother;
  FileFailureStop(result);
}

void WriteFileRefusal() {
  std::string refusal = TakeFileRefusal();
  if (refusal.empty()) return;
  PutText(Str(refusal));
  PutLine();
}

bool FileOpDone(std::int32_t timeout, std::int32_t result, const Str& name) {
  // Here `result` is ignored. As 0 only starts the clock, the shortest real wait is 1; a negative
  // timeout reports the first failure.
  if (timeout == 0) {
    gRetryLog.retryStart = HundredthsOfDay();
    return false;
  }
  if (result == 0) return true;
  std::int32_t now = HundredthsOfDay();
  std::int32_t elapsed = now - gRetryLog.retryStart;
  // The clock passed midnight: from 8,639,900 to 50 is -8,639,850, plus a day 150. This holds for
  // waits shorter than a day.
  if (now < gRetryLog.retryStart) elapsed += kHundredthsPerDay;
  // A failure at exactly `timeout` still gets another attempt.
  if (elapsed > timeout) ReportFileError(result, name);
  // A short sleep before the next attempt: a file held for seconds must not
  // cost a whole core on a shared host. Ctrl-Break and stop signals end the
  // program here too.
  Pause(kRetryPauseMs);
  return false;
}
