// Turns the bytes a terminal sends for keys into PC key codes: a character
// code, or 0 followed by the scan code of an extended key. A pure function of
// the bytes and the time they arrived (in milliseconds of any steady clock), so
// that the lone Esc timeout is tested without waiting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct KeyDecoder {
  // An escape sequence or UTF-8 character whose end has not arrived yet.
  std::string pending;
  long long lastByteMs = 0;  // when the last pending byte came
  bool overlong = false;     // the pending sequence grew too long: drop it at its end
  bool afterReturn = false;  // the last byte was CR, so a LF right after it is no key
};

// An Esc with nothing after it for this long is the Esc key.
constexpr long long kLoneEscapeMs = 30;
// A sequence or character left unfinished for this long is dropped.
constexpr long long kUnfinishedGiveUpMs = 1000;

// Decodes `bytes`, which arrived at `nowMs`; complete keys are appended to `codes`.
void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, long long nowMs,
                    std::vector<int>& codes);

// Acts on the time that has passed: a lone Esc becomes 27, an unfinished
// sequence is dropped once it is too old.
void KeyDecoderTick(KeyDecoder& decoder, long long nowMs, std::vector<int>& codes);

// Milliseconds until KeyDecoderTick has something to do; -1 when nothing waits.
long long KeyDecoderWaitMs(const KeyDecoder& decoder, long long nowMs);

// The input has ended: a pending lone Esc is an Esc, anything unfinished is dropped.
void KeyDecoderEnd(KeyDecoder& decoder, std::vector<int>& codes);
