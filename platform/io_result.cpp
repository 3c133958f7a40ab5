/*
 * Holds one failure code until it is read; a zero given to SetIoResult leaves an earlier failure
 * pending.
 */
#include "platform/io_result.h"

#include "platform/program_end.h"

IoState gIo;

void SetIoResult(int code) {
  if (code != 0) gIo.pending = code;
}

bool IoPending() {
  return gIo.pending != 0;
}

int LastIoResult() {
  int code = gIo.pending;
  gIo.pending = 0;
  return code;
}

void CheckIo(const char* place) {
  if (gIo.pending != 0) RuntimeErrorStop(LastIoResult(), place);
}
