// Retrying file operations that another program may block for a moment, and
// the error log: once the attempts have failed for longer than the caller
// allows, the error is shown, appended to ERROR.LOG in the current directory,
// and the program ends with exit code 0.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

struct RetryLogState {
  // Hundredths of a second since midnight when the current retry period began.
  std::int32_t retryStart = 0;
};

extern RetryLogState gRetryLog;

// timeout 0: starts the retry clock, false. Else true for result 0; false for a
// failure while no more than `timeout` hundredths have passed since the start;
// after that, reports, logs and ends the program.
bool FileOpDone(std::int32_t timeout, std::int32_t result, const Str& name);

// ((hour x 60 + minute) x 60 + second) x 100 + hundredths.
std::int32_t HundredthsOfDay();

// "9:05 AM ON 03-01 " in colour-code markup.
Str TimeStamp();

// The message for an I/O, DOS or run-time error code; "Unknown Error" for others.
Str ErrorText(std::uint16_t code);

// The report of a failed file operation in colour-code markup.
Str ErrorReport(std::int32_t result, const Str& name);

// Shows the report, appends it to ERROR.LOG and ends the program with code 0
// (in a command, with its held or failed status).
[[noreturn]] void ReportFileError(std::int32_t result, const Str& name);

// Writes the line that says why the DOS layer refused a file (a symbolic
// link, not a regular file...), if it has refused one since the line was last
// taken, and a line end.
void WriteFileRefusal();
