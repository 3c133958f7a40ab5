// The PC keyboard's key codes, the one place they are named: the control keys'
// codes, and the extended keys as the BIOS reports them, 0 and then a scan
// code (the plain keys, and what the same keys give with Alt held down).
#pragma once

namespace pc_key {

// The key codes that are no printable character, and the 0 that comes before
// an extended key's scan code.
enum Code : int {
  kExtended = 0,
  kCtrlBreak = 3,  // Ctrl-C
  kBackspace = 8,
  kEnter = 13,
  kEsc = 27,
};

enum Scan : int {
  kAltEsc = 1,
  kCtrlAt = 3,  // Ctrl-Space / Ctrl-@
  kAltBackspace = 14,
  kAltEnter = 28,
  kF1 = 59,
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
  kAltF1 = 104,
  kAltF10 = 113,
  kAlt1 = 120,  // Alt+1 .. Alt+9, Alt+0, Alt+-, Alt+= are 120 .. 131
  kF11 = 133,
  kF12 = 134,
  kAltF11 = 139,
  kAltF12 = 140,
  kAltHome = 151,
  kAltUp = 152,
  kAltPageUp = 153,
  kAltLeft = 155,
  kAltRight = 157,
  kAltEnd = 159,
  kAltDown = 160,
  kAltPageDown = 161,
  kAltInsert = 162,
  kAltDelete = 163,
  kAltTab = 165,
};

// The scan code of Alt with a printable ASCII character (33-126), by the key
// that carries it on a US keyboard, shifted or not: Alt+A and Alt+a are both
// 30, Alt+! is Alt+1. -1 for anything else.
int AltScanOfCharacter(int character);

// The scan code of Alt with an extended key (Home, the arrows, F1 ...); -1
// where the PC has none.
int AltScanOfExtended(int scan);

// Whether the PC keyboard can give this scan code after a 0, with or without Alt.
bool IsExtendedScan(int scan);

}  // namespace pc_key
