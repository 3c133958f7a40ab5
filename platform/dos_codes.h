// The error codes the program speaks in: DOS's own (what a DOS call answers)
// and the runtime errors of its file and memory operations. They are the
// pending I/O result, the NNN of "Runtime error NNN at PLACE.", the exit code
// of such a stop and the code in ERROR.LOG; files/retry_log.cpp holds their
// texts.
#pragma once

// ---- DOS -------------------------------------------------------------------

constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInvalidAccessCode = 12;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNotSameDevice = 17;
constexpr int kDosSharingViolation = 32;
constexpr int kDosLockViolation = 33;

// ---- Runtime errors --------------------------------------------------------

constexpr int kDiskReadError = 100;  // also a record read short of its size
constexpr int kDiskWriteError = 101;  // also a short write
constexpr int kFileNotAssigned = 102;
constexpr int kFileNotOpen = 103;
constexpr int kFileNotOpenForInput = 104;
constexpr int kFileNotOpenForOutput = 105;
constexpr int kInvalidNumericFormat = 106;
constexpr int kHeapOverflow = 203;
