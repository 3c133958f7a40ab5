// The pending I/O result: the code the last failing file or console operation
// left, 0 when none is pending. While it is non-zero, text reads and writes do
// nothing. Reading it with LastIoResult clears it.
#pragma once

struct IoState {
  int pending = 0;
};

extern IoState gIo;

// Records a failure. Text reads and writes do nothing while one is pending,
// but other operations still run, and the last failure is the one that stays.
void SetIoResult(int code);
bool IoPending();
int LastIoResult();

// The check after every I/O call whose caller does not look at the result
// itself: a pending code ends the program with the runtime-error stop, naming
// `place`.
void CheckIo(const char* place);
