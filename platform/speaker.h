// The PC speaker. On a Linux virtual console that allows it the tone really
// sounds (KIOCSOUND); elsewhere a tone sequence rings the terminal bell once.
#pragma once

struct SpeakerState {
  long long lastBellMs = -1'000'000;  // steady clock, when the stand-in bell last rang
};

extern SpeakerState gSpeaker;

// Starts a tone with the timer divisor 1193181 / hertz.
void SpeakerOn(unsigned divisor);
void SpeakerOff();
