// The one word a command says while it waits for a file that another program
// holds: the steps that retry (the planet file's) call it on every refusal,
// and it speaks once per run, only in a command.
#pragma once

struct CommandWaitState {
  bool waitNoted = false;  // the wait for a busy file has been announced
};

extern CommandWaitState gCommandWait;

// In a command, says once on standard error that `file` is busy (DOS `code`)
// and how long the command waits for it; nothing in the dialogues.
void NoteCommandWait(const char* file, int code);
