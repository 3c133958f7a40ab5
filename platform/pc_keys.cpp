#include "platform/pc_keys.h"

#include <string_view>

namespace pc_key {

namespace {

// The rows of the US keyboard, each key's scan code one more than the one
// before it: the unshifted and the shifted characters of each row.
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  int firstScan;
};

constexpr KeyRow kRows[] = {
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
    // The digit row with Alt has codes of its own, after the function keys.
    {"1234567890-=", "!@#$%^&*()_+", kAlt1},
};

}  // namespace

int AltScanOfCharacter(int character) {
  if (character <= ' ' || character >= 127) return -1;
  const char c = static_cast<char>(character);
  for (const KeyRow& row : kRows) {
    std::size_t at = row.plain.find(c);
    if (at == std::string_view::npos) at = row.shifted.find(c);
    if (at != std::string_view::npos) return row.firstScan + static_cast<int>(at);
  }
  return -1;
}

int AltScanOfExtended(int scan) {
  if (scan >= kF1 && scan <= kF10) return kAltF1 + (scan - kF1);
  switch (scan) {
    case kHome:
      return kAltHome;
    case kUp:
      return kAltUp;
    case kPageUp:
      return kAltPageUp;
    case kLeft:
      return kAltLeft;
    case kRight:
      return kAltRight;
    case kEnd:
      return kAltEnd;
    case kDown:
      return kAltDown;
    case kPageDown:
      return kAltPageDown;
    case kInsert:
      return kAltInsert;
    case kDelete:
      return kAltDelete;
    case kF11:
      return kAltF11;
    case kF12:
      return kAltF12;
    default:
      return -1;
  }
}

bool IsExtendedScan(int scan) {
  if (scan == kCtrlAt || scan == kAltEsc || scan == kAltBackspace || scan == kAltEnter ||
      scan == kAltTab || scan == kF11 || scan == kF12) {
    return true;
  }
  if ((scan >= kF1 && scan <= kF10) ||
      (scan >= kHome && scan <= kDelete && scan != 74 && scan != 76 && scan != 78)) {
    return true;
  }
  for (int c = '!'; c <= '~'; ++c) {
    if (AltScanOfCharacter(c) == scan) return true;
  }
  for (int plain = kF1; plain <= kF12; ++plain) {
    if (AltScanOfExtended(plain) == scan) return true;
  }
  return false;
}

}  // namespace pc_key
