#include "platform/key_decoder.h"

#include <cstdint>

#include "platform/cp437.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr std::size_t kLongestSequence = 32;

// PC scan codes of the extended keys.
enum Scan : int {
  kF1 = 59,
  kF5 = 63,
  kF6 = 64,
  kF10 = 68,
  kHome = 71,
  kUp = 72,
  kPageUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPageDown = 81,
  kInsert = 82,
  kDelete = 83,
  kF11 = 133,
  kF12 = 134,
};

void EmitExtended(int scan, std::vector<int>& codes) {
  codes.push_back(0);
  codes.push_back(scan);
}

// ESC [ n ~ (VT220, xterm, Linux console) and its rxvt forms ending in ^, @ or $.
int ScanOfNumberedKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return kF1 + (n - 11);
  if (n >= 17 && n <= 21) return kF6 + (n - 17);
  return -1;
}

// The final letter of ESC [ ... or ESC O ..., for the cursor and function keys.
int ScanOfLetter(char letter) {
  switch (letter) {
    case 'A':
    case 'a':  // rxvt: shifted (ESC [ a) or with Ctrl (ESC O a)
      return kUp;
    case 'B':
    case 'b':
      return kDown;
    case 'C':
    case 'c':
      return kRight;
    case 'D':
    case 'd':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return kF1 + (letter - 'P');
    default:
      return -1;
  }
}

// The numeric keypad in application mode sends ESC O and a letter for its keys.
int KeypadCharacter(char letter) {
  if (letter == 'M') return 13;
  if (letter == 'X') return '=';
  if (letter >= 'j' && letter <= 'y') return "*+,-./0123456789"[letter - 'j'];
  return -1;
}

// Parameters of a CSI sequence: the first number (-1 when none), and whether
// the sequence is a private one (a report of the terminal, never a key).
struct Parameters {
  int first = -1;
  bool isPrivate = false;
  bool hasIntermediate = false;
};

Parameters ParseParameters(std::string_view body) {
  Parameters result;
  if (!body.empty() && (body[0] == '?' || body[0] == '<' || body[0] == '>' || body[0] == '=')) {
    result.isPrivate = true;
  }
  for (char c : body) {
    if (c == ';') break;
    if (c >= '0' && c <= '9') {
      result.first = (result.first < 0 ? 0 : result.first) * 10 + (c - '0');
      if (result.first > 9999) result.first = 9999;
    }
  }
  for (char c : body) {
    if (c >= 0x20 && c <= 0x2F) result.hasIntermediate = true;
  }
  return result;
}

// A complete ESC [ sequence: `body` is what stands between ESC [ and `final`.
void DecodeCsi(std::string_view body, char final, std::vector<int>& codes) {
  const Parameters parameters = ParseParameters(body);
  if (parameters.isPrivate || parameters.hasIntermediate) return;
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    const int scan = ScanOfNumberedKey(parameters.first);
    if (scan >= 0) EmitExtended(scan, codes);
    return;
  }
  // ESC [ 1 ; 5 A and the like: a modified key counts as the plain key. F1-F4
  // only in their xterm form (ESC [ 1 ; m P), so that a cursor report never
  // passes for a key.
  if (parameters.first > 1) return;
  const int scan = ScanOfLetter(final);
  if (scan >= 0) EmitExtended(scan, codes);
}

void DecodeSs3(char final, std::vector<int>& codes) {
  const int scan = ScanOfLetter(final);
  if (scan >= 0) {
    EmitExtended(scan, codes);
    return;
  }
  const int character = KeypadCharacter(final);
  if (character >= 0) codes.push_back(character);
}

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
void DecodeLinuxFunctionKey(char final, std::vector<int>& codes) {
  if (final >= 'A' && final <= 'E') EmitExtended(kF1 + (final - 'A'), codes);
}

// A byte that is a key by itself.
void EmitPlain(KeyDecoder& decoder, unsigned char byte, bool afterReturn, std::vector<int>& codes) {
  switch (byte) {
    case 0:  // Ctrl-Space / Ctrl-@: the PC gives it as an extended key
      EmitExtended(3, codes);
      return;
    case 8:
    case 127:  // Backspace comes as DEL from most terminals
      codes.push_back(8);
      return;
    case 13:
      decoder.afterReturn = true;
      codes.push_back(13);
      return;
    case 10:  // a line end of piped input; after a CR it is part of CR LF
      if (!afterReturn) codes.push_back(13);
      return;
    default:
      codes.push_back(byte);
      return;
  }
}

int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte or a byte no UTF-8 text holds
}

void DecodeUtf8(std::string_view bytes, std::vector<int>& codes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  char32_t c = lead & (bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    c = c << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  const char32_t smallest = bytes.size() == 2 ? 0x80 : bytes.size() == 3 ? 0x800 : 0x10000;
  if (c < smallest) return;  // an overlong form
  const int byte = UnicodeToCp437(c);
  if (byte >= 0x80) codes.push_back(byte);
}

enum class Step { kWaitForMore, kDone, kAbandon };

// The next byte of a pending escape sequence (decoder.pending starts with ESC).
Step ContinueEscape(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  std::string& pending = decoder.pending;
  auto append = [&]() {
    if (pending.size() < kLongestSequence) {
      pending += static_cast<char>(byte);
    } else {
      decoder.overlong = true;
    }
    return Step::kWaitForMore;
  };
  if (pending.size() == 1) {
    if (byte == '[' || byte == 'O') return append();
    codes.push_back(27);  // an Esc, then another key (Alt and a key send this)
    return Step::kAbandon;
  }
  const bool csi = pending[1] == '[';
  if (csi && pending.size() == 2 && byte == '[') return append();
  if (csi && pending.size() == 3 && pending[2] == '[') {
    if (byte < 0x20 || byte > 0x7E) return Step::kAbandon;
    DecodeLinuxFunctionKey(static_cast<char>(byte), codes);
    return Step::kDone;
  }
  const std::string_view body = std::string_view(pending).substr(2);
  if (byte >= 0x30 && byte <= 0x3F) return append();
  // rxvt ends a shifted key with '$', where a report would have an intermediate byte.
  const bool rxvtShifted = csi && byte == '$' && !body.empty();
  if (byte >= 0x20 && byte <= 0x2F && !rxvtShifted) return append();
  if ((byte >= 0x40 && byte <= 0x7E) || rxvtShifted) {
    if (!decoder.overlong) {
      if (csi) {
        DecodeCsi(body, static_cast<char>(byte), codes);
      } else {
        DecodeSs3(static_cast<char>(byte), codes);
      }
    }
    return Step::kDone;
  }
  return Step::kAbandon;  // a control byte or a non-ASCII byte cannot be part of it
}

Step ContinueUtf8(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  if ((byte & 0xC0) != 0x80) return Step::kAbandon;
  decoder.pending += static_cast<char>(byte);
  const auto lead = static_cast<unsigned char>(decoder.pending[0]);
  if (decoder.pending.size() < static_cast<std::size_t>(Utf8Length(lead))) {
    return Step::kWaitForMore;
  }
  DecodeUtf8(decoder.pending, codes);
  return Step::kDone;
}

void ClearPending(KeyDecoder& decoder) {
  decoder.pending.clear();
  decoder.overlong = false;
}

void StartWithByte(KeyDecoder& decoder, unsigned char byte, bool afterReturn,
                   std::vector<int>& codes) {
  if (byte == kEscape || Utf8Length(byte) > 0) {
    decoder.pending = static_cast<char>(byte);
    return;
  }
  if (byte >= 0x80) return;  // no UTF-8 character starts with it
  EmitPlain(decoder, byte, afterReturn, codes);
}

void DecodeByte(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  const bool afterReturn = decoder.afterReturn;
  decoder.afterReturn = false;
  if (decoder.pending.empty()) {
    StartWithByte(decoder, byte, afterReturn, codes);
    return;
  }
  const bool escape = static_cast<unsigned char>(decoder.pending[0]) == kEscape;
  const Step step =
      escape ? ContinueEscape(decoder, byte, codes) : ContinueUtf8(decoder, byte, codes);
  if (step == Step::kWaitForMore) return;
  ClearPending(decoder);
  // The byte that did not fit what came before starts afresh.
  if (step == Step::kAbandon) StartWithByte(decoder, byte, afterReturn, codes);
}

}  // namespace

void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, long long nowMs,
                    std::vector<int>& codes) {
  KeyDecoderTick(decoder, nowMs, codes);
  for (char c : bytes) DecodeByte(decoder, static_cast<unsigned char>(c), codes);
  if (!bytes.empty()) decoder.lastByteMs = nowMs;
}

void KeyDecoderTick(KeyDecoder& decoder, long long nowMs, std::vector<int>& codes) {
  const long long wait = KeyDecoderWaitMs(decoder, nowMs);
  if (wait != 0) return;
  if (decoder.pending.size() == 1 && static_cast<unsigned char>(decoder.pending[0]) == kEscape) {
    codes.push_back(27);
  }
  ClearPending(decoder);
}

long long KeyDecoderWaitMs(const KeyDecoder& decoder, long long nowMs) {
  if (decoder.pending.empty()) return -1;
  const bool loneEscape =
      decoder.pending.size() == 1 && static_cast<unsigned char>(decoder.pending[0]) == kEscape;
  const long long limit = loneEscape ? kLoneEscapeMs : kUnfinishedGiveUpMs;
  const long long left = limit - (nowMs - decoder.lastByteMs);
  return left > 0 ? left : 0;
}

void KeyDecoderEnd(KeyDecoder& decoder, std::vector<int>& codes) {
  if (decoder.pending.size() == 1 && static_cast<unsigned char>(decoder.pending[0]) == kEscape) {
    codes.push_back(27);
  }
  ClearPending(decoder);
}
