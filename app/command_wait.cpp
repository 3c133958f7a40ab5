/*
 * Announces on standard error that a command is waiting for a busy file, with the DOS error and
 * the bound on the wait.
 */
#include "app/command_wait.h"

#include <string>

#include "files/retry_log.h"
#include "files/text_utils.h"
#include "files/timers.h"
#include "platform/program_end.h"
#include "platform/std_streams.h"

CommandWaitState gCommandWait;

void NoteCommandWait(const char* file, int code) {
  // Retries may call this many times; the flag is set at the first message and keeps the later
  // calls silent.
  if (!gProgramEnd.command || gCommandWait.waitNoted) return;
  gCommandWait.waitNoted = true;
  std::string bound = gWaitLimit.bounded
                          ? "at most " + MillisecondsAsSeconds(WaitLimitRemainingMs(0)) + " s"
                          : "as the installer does";
  WriteStandardError("korvacfg: " + std::string(file) + " is busy (DOS error " +
                     std::to_string(code) + " " +
                     Cp437ToUtf8(ErrorText(static_cast<std::uint16_t>(code)).view()) +
                     "); waiting " + bound + "\n");
}
