#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr std::size_t kLongestSequence = 32;

void EmitExtended(int scan, std::vector<int>& codes) {
  codes.push_back(pc_key::kExtended);
  codes.push_back(scan);
}

// Alt with a character: the PC's Alt code of its key. Alt+Space types a space,
// as on the PC; Alt with a character the PC has no Alt code for gives nothing.
void EmitAltCharacter(int character, std::vector<int>& codes) {
  switch (character) {
    case ' ':
      codes.push_back(' ');
      return;
    case 8:
    case 127:
      return EmitExtended(pc_key::kAltBackspace, codes);
    case 9:
      return EmitExtended(pc_key::kAltTab, codes);
    case 13:
      return EmitExtended(pc_key::kAltEnter, codes);
    case 27:
      return EmitExtended(pc_key::kAltEsc, codes);
    default:
      break;
  }
  const int scan = pc_key::AltScanOfCharacter(character);
  if (scan >= 0) EmitExtended(scan, codes);
}

void EmitExtendedKey(int scan, bool alt, std::vector<int>& codes) {
  if (!alt) return EmitExtended(scan, codes);
  const int altScan = pc_key::AltScanOfExtended(scan);
  if (altScan >= 0) EmitExtended(altScan, codes);
}

// ---------------------------------------------------------------------------
// Sequence tables

// ESC [ n ~ (VT220, xterm, Linux console) and its rxvt forms ending in ^, @ or $.
int ScanOfNumberedKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return pc_key::kHome;
    case 2:
      return pc_key::kInsert;
    case 3:
      return pc_key::kDelete;
    case 4:
    case 8:
      return pc_key::kEnd;
    case 5:
      return pc_key::kPageUp;
    case 6:
      return pc_key::kPageDown;
    case 23:
      return pc_key::kF11;
    case 24:
      return pc_key::kF12;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return pc_key::kF1 + (n - 11);
  if (n >= 17 && n <= 21) return pc_key::kF6 + (n - 17);
  return -1;
}

// The final letter of ESC [ ... or ESC O ..., for the cursor and function keys.
int ScanOfLetter(char letter) {
  switch (letter) {
    case 'A':
    case 'a':  // rxvt: shifted (ESC [ a) or with Ctrl (ESC O a)
      return pc_key::kUp;
    case 'B':
    case 'b':
      return pc_key::kDown;
    case 'C':
    case 'c':
      return pc_key::kRight;
    case 'D':
    case 'd':
      return pc_key::kLeft;
    case 'H':
      return pc_key::kHome;
    case 'F':
      return pc_key::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return pc_key::kF1 + (letter - 'P');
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

bool IsIntroducer(unsigned char byte) {
  switch (byte) {
    case '[':  // CSI
    case 'O':  // SS3
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Parameters

constexpr int kMostParameters = 4;

// The numbers of a sequence (-1 where one is left out; sub-parameters after a
// colon are skipped), and whether it is a private one or has an intermediate
// byte (a report of the terminal, never a key).
struct Parameters {
  int values[kMostParameters] = {-1, -1, -1, -1};
  int count = 0;
  bool isPrivate = false;
  bool hasIntermediate = false;

  int first() const { return values[0]; }
};

Parameters ParseParameters(std::string_view body) {
  Parameters result;
  if (!body.empty() && (body[0] == '?' || body[0] == '<' || body[0] == '>' || body[0] == '=')) {
    result.isPrivate = true;
  }
  int current = -1;
  bool inSubParameter = false;
  auto finish = [&] {
    if (result.count < kMostParameters) result.values[result.count] = current;
    ++result.count;
    current = -1;
    inSubParameter = false;
  };
  for (char c : body) {
    if (c == ';') {
      finish();
    } else if (c == ':') {
      inSubParameter = true;
    } else if (c >= '0' && c <= '9' && !inSubParameter) {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      if (current > 9999) current = 9999;
    } else if (c >= 0x20 && c <= 0x2F) {
      result.hasIntermediate = true;
    }
  }
  if (!body.empty()) finish();
  return result;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta is
// what some terminals send for Alt.
bool ModifierHasAlt(int modifier) {
  return modifier >= 2 && ((modifier - 1) & 0x0A) != 0;
}
bool ModifierHasCtrl(int modifier) {
  return modifier >= 2 && ((modifier - 1) & 0x04) != 0;
}

// A key given by its Unicode code (xterm's ESC [ 27 ; m ; c ~ and the
// ESC [ c ; m u of other terminals).
void EmitCodedKey(int code, bool alt, bool ctrl, std::vector<int>& codes) {
  if (code < 0) return;
  if (alt) {
    if (code < 128) EmitAltCharacter(code, codes);
    return;
  }
  if (ctrl && ((code >= 'a' && code <= 'z') || (code >= '@' && code <= '_'))) code &= 0x1F;
  if (code == 0) return EmitExtended(pc_key::kCtrlAt, codes);
  if (code == 127 || code == 8) {
    codes.push_back(pc_key::kBackspace);
  } else if (code < 128) {
    codes.push_back(code);
  } else {
    const int byte = UnicodeToCp437(static_cast<char32_t>(code));
    if (byte >= 0x80) codes.push_back(byte);
  }
}

// A complete ESC [ sequence: `body` is what stands between ESC [ and `final`.
void DecodeCsi(std::string_view body, char final, bool alt, std::vector<int>& codes) {
  const Parameters p = ParseParameters(body);
  if (p.isPrivate || p.hasIntermediate) return;  // mouse reports, answers to queries
  const int modifier = p.count >= 2 ? p.values[1] : -1;
  if (final == 'u') {
    return EmitCodedKey(p.first(), alt || ModifierHasAlt(modifier), ModifierHasCtrl(modifier),
                        codes);
  }
  if (final == '~' && p.first() == 27 && p.count >= 3) {
    return EmitCodedKey(p.values[2], alt || ModifierHasAlt(modifier), ModifierHasCtrl(modifier),
                        codes);
  }
  const bool withAlt = alt || ModifierHasAlt(modifier);
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    const int scan = ScanOfNumberedKey(p.first());
    if (scan >= 0) EmitExtendedKey(scan, withAlt, codes);
    return;
  }
  // ESC [ 1 ; 5 A and the like: a key with Ctrl or Shift counts as the plain
  // key. F1-F4 only in their xterm form (ESC [ 1 ; m P), so that a cursor
  // report or an urxvt mouse report never passes for a key.
  if (p.first() > 1) return;
  const int scan = ScanOfLetter(final);
  if (scan >= 0) EmitExtendedKey(scan, withAlt, codes);
}

// ESC O, perhaps a modifier (ESC O 3 P), and a final letter.
void DecodeSs3(std::string_view body, char final, bool alt, std::vector<int>& codes) {
  const Parameters p = ParseParameters(body);
  const int modifier = p.count >= 2 ? p.values[1] : p.first();
  const bool withAlt = alt || ModifierHasAlt(modifier);
  const int scan = ScanOfLetter(final);
  if (scan >= 0) return EmitExtendedKey(scan, withAlt, codes);
  const int character = KeypadCharacter(final);
  // The PC composes a character code from Alt and the keypad's digits: no key.
  if (character >= 0 && !withAlt) codes.push_back(character);
}

// ---------------------------------------------------------------------------
// Plain bytes and UTF-8

// A byte that is a key by itself.
void EmitPlain(KeyDecoder& decoder, unsigned char byte, bool afterReturn, std::vector<int>& codes) {
  switch (byte) {
    case 0:  // Ctrl-Space / Ctrl-@: the PC gives it as an extended key
      EmitExtended(pc_key::kCtrlAt, codes);
      return;
    case 8:
    case 127:  // Backspace comes as DEL from most terminals
      codes.push_back(8);
      return;
    case 13:
      decoder.afterReturn = true;
      codes.push_back(13);
      return;
    case 10:  // after a CR it is part of CR LF
      if (!afterReturn) codes.push_back(decoder.lineFeedIsEnter ? 13 : 10);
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

// ---------------------------------------------------------------------------
// The stages of a pending sequence

enum class Step {
  kWaitForMore,
  kDone,
  kAbandon,         // the byte did not fit: it starts afresh
  kEscapeThenByte,  // an ESC ended a control string: ESC and the byte start afresh
};

void Append(KeyDecoder& decoder, unsigned char byte) {
  if (decoder.pending.size() < kLongestSequence) {
    decoder.pending += static_cast<char>(byte);
  } else {
    decoder.overlong = true;
  }
}

void BeginUtf8(KeyDecoder& decoder, unsigned char lead, bool dropIt) {
  decoder.pending.assign(1, static_cast<char>(lead));
  decoder.stage = KeyStage::kUtf8;
  decoder.dropCharacter = dropIt;
}

Step AfterEscape(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  if (decoder.alt) {
    // ESC ESC: Alt+Esc, unless a key's sequence follows (rxvt's Alt+Up is ESC ESC [ A).
    if (byte == '[' || byte == 'O') {
      Append(decoder, byte);
      decoder.stage = KeyStage::kIntroducer;
      return Step::kWaitForMore;
    }
    EmitExtended(pc_key::kAltEsc, codes);
    return Step::kAbandon;
  }
  if (byte == kEscape) {
    decoder.alt = true;
    return Step::kWaitForMore;
  }
  if (IsIntroducer(byte)) {
    Append(decoder, byte);
    decoder.stage = KeyStage::kIntroducer;
    return Step::kWaitForMore;
  }
  if ((byte >= 0x20 && byte < 0x7F) || byte == 0x7F || byte == 8 || byte == 9 || byte == 13) {
    EmitAltCharacter(byte, codes);
    return Step::kDone;
  }
  if (byte >= 0x80) {
    // Alt with a character of another script: no PC key, swallowed whole.
    if (Utf8Length(byte) == 0) return Step::kDone;
    BeginUtf8(decoder, byte, true);
    return Step::kWaitForMore;
  }
  // Alt with any other control character: the character alone (so that
  // Ctrl-C stays Ctrl-Break).
  return Step::kAbandon;
}

// Within ESC [ ... or ESC O ...: parameters, intermediates, the final byte.
Step ContinueSequence(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  const bool csi = decoder.stage == KeyStage::kCsi;
  const std::string_view body = std::string_view(decoder.pending).substr(2);
  if (byte >= 0x30 && byte <= 0x3F) {
    Append(decoder, byte);
    return Step::kWaitForMore;
  }
  // rxvt ends a shifted key with '$' after its number, where a report would
  // have an intermediate byte.
  const bool rxvtShifted = csi && byte == '$' && !body.empty() &&
                           body.find_first_not_of("0123456789") == std::string_view::npos;
  if (byte >= 0x20 && byte <= 0x2F && !rxvtShifted) {
    Append(decoder, byte);
    return Step::kWaitForMore;
  }
  if ((byte >= 0x40 && byte <= 0x7E) || rxvtShifted) {
    if (!decoder.overlong) {
      if (csi) {
        DecodeCsi(body, static_cast<char>(byte), decoder.alt, codes);
      } else {
        DecodeSs3(body, static_cast<char>(byte), decoder.alt, codes);
      }
    }
    return Step::kDone;
  }
  return Step::kAbandon;  // a control byte or a non-ASCII byte cannot be part of it
}

bool EndsString(unsigned char byte) {
  return byte == kBell || byte == kCancel || byte == kSubstitute;
}

// After ESC and [ O ] P _ ^ or X.
Step AfterIntroducer(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  const auto introducer = static_cast<unsigned char>(decoder.pending[1]);
  const bool control = byte < 0x20 || byte == 0x7F;
  if (introducer == '[' || introducer == 'O') {
    // Alt with [ or O, then a key of its own.
    if (control || byte > 0x7F) {
      EmitAltCharacter(introducer, codes);
      return Step::kAbandon;
    }
    if (introducer == '[' && byte == '[') {
      Append(decoder, byte);
      decoder.stage = KeyStage::kLinuxFunction;
      return Step::kWaitForMore;
    }
    if (introducer == '[' && byte == 'M') {  // X10 mouse: three bytes follow
      Append(decoder, byte);
      decoder.stage = KeyStage::kMouse;
      decoder.mouseBytesLeft = 3;
      return Step::kWaitForMore;
    }
    decoder.stage = introducer == '[' ? KeyStage::kCsi : KeyStage::kSs3;
    return ContinueSequence(decoder, byte, codes);
  }
  // A control string: its end, or its contents, which are not kept.
  if (EndsString(byte)) return Step::kDone;
  if (byte == kEscape) {
    decoder.stage = KeyStage::kStringEscape;
    return Step::kWaitForMore;
  }
  if (control) {
    EmitAltCharacter(introducer, codes);
    return Step::kAbandon;
  }
  decoder.stage = KeyStage::kString;
  return Step::kWaitForMore;
}

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
Step AfterLinuxFunction(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  if (byte < 0x20 || byte > 0x7E) return Step::kAbandon;
  if (byte >= 'A' && byte <= 'E') EmitExtendedKey(pc_key::kF1 + (byte - 'A'), decoder.alt, codes);
  return Step::kDone;
}

Step InString(KeyDecoder& decoder, unsigned char byte) {
  if (decoder.stage == KeyStage::kStringEscape) {
    // ESC \ is the string's end; ESC and anything else cut it short.
    return byte == '\\' ? Step::kDone : Step::kEscapeThenByte;
  }
  if (EndsString(byte)) return Step::kDone;
  if (byte == kEscape) decoder.stage = KeyStage::kStringEscape;
  return Step::kWaitForMore;
}

Step ContinueUtf8(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  if ((byte & 0xC0) != 0x80) return Step::kAbandon;
  decoder.pending += static_cast<char>(byte);
  const auto lead = static_cast<unsigned char>(decoder.pending[0]);
  if (decoder.pending.size() < static_cast<std::size_t>(Utf8Length(lead))) {
    return Step::kWaitForMore;
  }
  if (!decoder.dropCharacter) DecodeUtf8(decoder.pending, codes);
  return Step::kDone;
}

void ClearPending(KeyDecoder& decoder) {
  decoder.pending.clear();
  decoder.stage = KeyStage::kIdle;
  decoder.overlong = false;
  decoder.alt = false;
  decoder.dropCharacter = false;
  decoder.mouseBytesLeft = 0;
}

void StartWithByte(KeyDecoder& decoder, unsigned char byte, bool afterReturn,
                   std::vector<int>& codes) {
  if (byte == kEscape) {
    decoder.pending.assign(1, static_cast<char>(kEscape));
    decoder.stage = KeyStage::kEscape;
    return;
  }
  if (Utf8Length(byte) > 0) return BeginUtf8(decoder, byte, false);
  if (byte >= 0x80) return;  // no UTF-8 character starts with it
  EmitPlain(decoder, byte, afterReturn, codes);
}

Step ContinuePending(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  switch (decoder.stage) {
    case KeyStage::kEscape:
      return AfterEscape(decoder, byte, codes);
    case KeyStage::kIntroducer:
      return AfterIntroducer(decoder, byte, codes);
    case KeyStage::kCsi:
    case KeyStage::kSs3:
      return ContinueSequence(decoder, byte, codes);
    case KeyStage::kLinuxFunction:
      return AfterLinuxFunction(decoder, byte, codes);
    case KeyStage::kMouse:
      return --decoder.mouseBytesLeft > 0 ? Step::kWaitForMore : Step::kDone;
    case KeyStage::kString:
    case KeyStage::kStringEscape:
      return InString(decoder, byte);
    case KeyStage::kUtf8:
      return ContinueUtf8(decoder, byte, codes);
    case KeyStage::kIdle:
      break;
  }
  return Step::kAbandon;
}

void DecodeByte(KeyDecoder& decoder, unsigned char byte, std::vector<int>& codes) {
  const bool afterReturn = decoder.afterReturn;
  decoder.afterReturn = false;
  if (decoder.stage == KeyStage::kIdle) return StartWithByte(decoder, byte, afterReturn, codes);
  const Step step = ContinuePending(decoder, byte, codes);
  if (step == Step::kWaitForMore) return;
  ClearPending(decoder);
  if (step == Step::kAbandon) StartWithByte(decoder, byte, afterReturn, codes);
  if (step == Step::kEscapeThenByte) {
    StartWithByte(decoder, kEscape, false, codes);
    DecodeByte(decoder, byte, codes);
  }
}

// What a pending sequence stands for when nothing more comes: a lone ESC is
// the Esc key (ESC ESC Alt+Esc), ESC and a sequence's first byte are Alt with
// that character; anything else unfinished is no key.
void ResolvePending(KeyDecoder& decoder, std::vector<int>& codes) {
  if (decoder.stage == KeyStage::kEscape) {
    if (decoder.alt) {
      EmitExtended(pc_key::kAltEsc, codes);
    } else {
      codes.push_back(27);
    }
  } else if (decoder.stage == KeyStage::kIntroducer) {
    EmitAltCharacter(static_cast<unsigned char>(decoder.pending[1]), codes);
  }
  ClearPending(decoder);
}

}  // namespace

void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, long long nowMs,
                    std::vector<int>& codes) {
  KeyDecoderTick(decoder, nowMs, codes);
  for (char c : bytes) DecodeByte(decoder, static_cast<unsigned char>(c), codes);
  if (!bytes.empty()) decoder.lastByteMs = nowMs;
}

void KeyDecoderTick(KeyDecoder& decoder, long long nowMs, std::vector<int>& codes) {
  if (KeyDecoderWaitMs(decoder, nowMs) != 0) return;
  ResolvePending(decoder, codes);
}

long long KeyDecoderWaitMs(const KeyDecoder& decoder, long long nowMs) {
  if (decoder.pending.empty()) return -1;
  const bool mayBeAKey =
      decoder.stage == KeyStage::kEscape || decoder.stage == KeyStage::kIntroducer;
  const long long limit = mayBeAKey ? kLoneEscapeMs : kUnfinishedGiveUpMs;
  const long long left = limit - (nowMs - decoder.lastByteMs);
  return left > 0 ? left : 0;
}

void KeyDecoderEnd(KeyDecoder& decoder, std::vector<int>& codes) {
  ResolvePending(decoder, codes);
}
