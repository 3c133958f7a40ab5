// Turns the bytes a terminal sends for keys into PC key codes: a character
// code, or 0 followed by the scan code of an extended key. A pure function of
// the bytes and the time they arrived (in milliseconds of any steady clock), so
// that the lone Esc timeout is tested without waiting.
//
// Alt with a key comes as ESC and the key's own bytes, or as a modifier in the
// key's sequence (ESC [ 1 ; 3 A); it gives the PC's Alt key codes (Alt+A is 0
// and 30). Reports of the terminal that are no key (mouse, focus, answers to
// queries) and every sequence not known here are swallowed whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How far an unfinished escape sequence has come.
enum class KeyStage : std::uint8_t {
  kIdle,           // nothing pending
  kEscape,         // ESC: the Esc key, or the start of a sequence or of an Alt key
  kIntroducer,     // ESC and one of [ O ] P _ ^ X: a sequence begins, or Alt with it
  kCsi,            // ESC [ and parameters
  kSs3,            // ESC O and parameters
  kLinuxFunction,  // ESC [ [ (the Linux console's F1-F5)
  kMouse,          // ESC [ M and the three bytes of an X10 mouse report
  kString,         // a control string (OSC, DCS, APC, PM, SOS) up to BEL or ST
  kStringEscape,   // an ESC inside a control string: ST when a backslash follows
  kUtf8,           // a UTF-8 character
};

struct KeyDecoder {
  // The bytes of the unfinished sequence or UTF-8 character (a control
  // string's contents are not kept); empty exactly when nothing is pending.
  std::string pending;
  KeyStage stage = KeyStage::kIdle;
  long long lastByteMs = 0;    // when the last pending byte came
  bool overlong = false;       // the pending sequence grew too long: drop it at its end
  bool afterReturn = false;    // the last byte was CR, so a LF right after it is no key
  bool alt = false;            // an ESC came before the pending sequence: Alt and its key
  bool dropCharacter = false;  // the pending UTF-8 character came with Alt: no key
  int mouseBytesLeft = 0;      // of an X10 mouse report
  // A line feed alone is Enter (piped input ends its lines with it); from a
  // terminal it is Ctrl-J, a control character like any other.
  bool lineFeedIsEnter = true;
};

// An Esc with nothing after it for this long is the Esc key; ESC and a
// sequence's first byte with nothing after them are Alt with that character.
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

// The input has ended: a pending lone Esc is an Esc, anything unfinished is
// dropped, as if its time had run out.
void KeyDecoderEnd(KeyDecoder& decoder, std::vector<int>& codes);
