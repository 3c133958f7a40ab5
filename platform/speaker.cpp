#include "platform/speaker.h"

#include <sys/ioctl.h>

#if defined(__linux__)
#include <linux/kd.h>
#endif

#include "platform/steady_time.h"
#include "platform/terminal.h"

SpeakerState gSpeaker;

namespace {

// Where no real speaker can be reached, a tone sequence (the error warble is
// twenty and more short tones) rings the terminal bell at most once in this time.
constexpr long long kBellSpacingMs = 500;

bool SoundOnConsole(unsigned divisor) {
#if defined(__linux__) && defined(KIOCSOUND)
  return gTerminal.speakerFd >= 0 && ioctl(gTerminal.speakerFd, KIOCSOUND, divisor) == 0;
#else
  (void)divisor;
  return false;
#endif
}

}  // namespace

void SpeakerOn(unsigned divisor) {
  if (SoundOnConsole(divisor)) return;
  const long long now = SteadyMilliseconds();
  if (now - gSpeaker.lastBellMs < kBellSpacingMs) return;
  gSpeaker.lastBellMs = now;
  TerminalBell();
}

void SpeakerOff() {
  SoundOnConsole(0);
}
