// Every host call of one kind fails while the object lives, with a given host
// error, as a full or read-only disk makes it fail (the fault seam of test
// builds, platform/dos_host.h).
#pragma once

#include "platform/fault_seam.h"

class FailingHostCalls {
 public:
  FailingHostCalls(dos_host::OpKind kind, int error) {
    Reset();
    dos_host::gFaultSeam.failAt = 1;
    dos_host::gFaultSeam.failTimes = 0;  // every one from the first on
    dos_host::gFaultSeam.failErrno = error;
    dos_host::gFaultSeam.failKindsGiven = true;
    dos_host::gFaultSeam.failKinds[kind] = true;
  }
  ~FailingHostCalls() { Reset(); }
  FailingHostCalls(const FailingHostCalls&) = delete;
  FailingHostCalls& operator=(const FailingHostCalls&) = delete;

 private:
  static void Reset() {
    dos_host::gFaultSeam = {};
    dos_host::gFaultSeam.ready = true;  // the environment is not read again
  }
};
