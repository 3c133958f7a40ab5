// The error codes the program speaks in: DOS's own (what a DOS call answers)
// and the runtime errors of its file and memory operations. They are the
// pending I/O result, the NNN of "Runtime error NNN at PLACE.", the exit code
// of such a stop and the code in ERROR.LOG; files/retry_log.cpp holds their
// texts. Plain ints wherever they travel.
#pragma once

enum DosCode : int {
  // DOS: a name that leads nowhere, no handle left, refused, no such handle
  kDosFileNotFound = 2,
  kDosPathNotFound,      // 3
  kDosTooManyOpenFiles,  // 4
  kDosAccessDenied,      // 5
  kDosInvalidHandle,     // 6
  // DOS: a bad open-mode byte, drive, rename across drives, file sharing
  kDosInvalidAccessCode = 12,
  kDosInvalidDrive = 15,
  kDosNotSameDevice = 17,
  kDosSharingViolation = 32,
  kDosLockViolation,  // 33

  // Runtime errors of reading and writing (also a short read or write)
  kDiskReadError = 100,
  kDiskWriteError,  // 101
  // Runtime errors of a file that is not ready for the operation
  kFileNotAssigned = 102,
  kFileNotOpen,           // 103
  kFileNotOpenForInput,   // 104
  kFileNotOpenForOutput,  // 105
  // Runtime errors of a number read as text, and of memory
  kInvalidNumericFormat = 106,
  kHeapOverflow = 203,
};
