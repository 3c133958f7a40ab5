// The key decoder on any byte stream with any timing. The input is a run of
// bursts: a byte of time since the previous burst, a byte of length, then that
// many bytes, which arrive together.
//
// Checks: only valid key codes come out (a character 1-255 other than 127, or 0
// and a scan code the PC keyboard has, Alt keys included); cutting a burst into
// single bytes at the same moment changes nothing; the decoder never waits
// beyond its give-up time, and at the end of the input, or once the time it
// asks for has passed, nothing is left pending, both ways giving the same keys.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"
#include "platform/pc_keys.h"

namespace {

// `codes` from `from` on is a whole number of keys.
void CheckKeys(const std::vector<int>& codes, std::size_t from) {
  for (std::size_t i = from; i < codes.size(); ++i) {
    if (codes[i] == 0) {
      FUZZ_CHECK(i + 1 < codes.size());
      FUZZ_CHECK(pc_key::IsExtendedScan(codes[i + 1]));
      ++i;
      continue;
    }
    FUZZ_CHECK(codes[i] >= 1 && codes[i] <= 255);
    FUZZ_CHECK(codes[i] != 127);  // Backspace is always 8
  }
}

void CheckWait(const KeyDecoder& decoder, long long nowMs) {
  const long long wait = KeyDecoderWaitMs(decoder, nowMs);
  if (decoder.pending.empty()) {
    FUZZ_CHECK(wait == -1);
  } else {
    FUZZ_CHECK(wait >= 0 && wait <= kUnfinishedGiveUpMs);
  }
}

// Milliseconds before a burst: mostly short, sometimes around the lone Esc
// limit, sometimes long enough to give up on anything unfinished.
long long GapOf(std::uint8_t byte) {
  if (byte < 0xC0) return byte % 64;
  return static_cast<long long>(byte - 0xC0) * 40;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder whole;     // each burst fed in one call
  KeyDecoder bytewise;  // the same bursts fed a byte at a time
  std::vector<int> wholeCodes, bytewiseCodes;
  long long nowMs = 1000;

  std::size_t at = 0;
  while (at < size) {
    nowMs += GapOf(data[at++]);
    const std::size_t length = at < size ? data[at++] % 17 : 0;
    const std::size_t end = at + length < size ? at + length : size;
    const std::string_view burst = FuzzBytes(data + at, end - at);
    at = end;

    const std::size_t checkedFrom = wholeCodes.size();
    if (burst.empty()) {
      KeyDecoderTick(whole, nowMs, wholeCodes);
      KeyDecoderTick(bytewise, nowMs, bytewiseCodes);
    } else {
      KeyDecoderFeed(whole, burst, nowMs, wholeCodes);
      for (char c : burst) KeyDecoderFeed(bytewise, std::string_view(&c, 1), nowMs, bytewiseCodes);
    }
    CheckKeys(wholeCodes, checkedFrom);
    FUZZ_CHECK(wholeCodes == bytewiseCodes);
    CheckWait(whole, nowMs);
  }

  // The input ends here...
  KeyDecoder ended = whole;
  std::vector<int> endedCodes = wholeCodes;
  KeyDecoderEnd(ended, endedCodes);
  FUZZ_CHECK(ended.pending.empty());
  FUZZ_CHECK(KeyDecoderWaitMs(ended, nowMs) == -1);
  CheckKeys(endedCodes, wholeCodes.size());

  // ...or it pauses for as long as the decoder asks to wait.
  const long long wait = KeyDecoderWaitMs(whole, nowMs);
  if (wait >= 0) KeyDecoderTick(whole, nowMs + wait, wholeCodes);
  FUZZ_CHECK(whole.pending.empty());
  FUZZ_CHECK(wholeCodes == endedCodes);
  return 0;
}
