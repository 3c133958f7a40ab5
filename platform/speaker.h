// The PC speaker. On a Linux virtual console that allows it the tone really
// sounds (KIOCSOUND); elsewhere a tone sequence rings the terminal bell once.
#pragma once

// Starts a tone with the timer divisor 1193181 / hertz.
void SpeakerOn(unsigned divisor);
void SpeakerOff();
