// What DOS 3 to 6 with SHARE answer to a second open of a file that is held
// open already, for every pair of open modes: the table that the share-mode
// tests check on one disk and across machines.
#pragma once

#include <cstdint>
#include <string>

namespace share_table {

// The opens in compatibility mode: access read, write, read/write.
inline constexpr std::uint8_t kCompatibilityOpens[] = {0x00, 0x01, 0x02};

// The twelve opens with a share mode, in the order of the table below.
inline constexpr std::uint8_t kShareModeOpens[] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22,
                                                   0x30, 0x31, 0x32, 0x40, 0x41, 0x42};

// May the second open (column) follow the first (row)? Columns by share mode:
// deny all, deny write, deny read, deny none; within each, access read, write,
// read/write.
inline constexpr const char* kSecondOpenAllowed[] = {
    // DA   DW   DR   DN
    "NNN NNN NNN NNN",  // deny all, read
    "NNN NNN NNN NNN",  // deny all, write
    "NNN NNN NNN NNN",  // deny all, read/write
    "NNN YNN NNN YNN",  // deny write, read
    "NNN NNN YNN YNN",  // deny write, write
    "NNN NNN NNN YNN",  // deny write, read/write
    "NNN NYN NNN NYN",  // deny read, read
    "NNN NNN NYN NYN",  // deny read, write
    "NNN NNN NNN NYN",  // deny read, read/write
    "NNN YYY NNN YYY",  // deny none, read
    "NNN NNN YYY YYY",  // deny none, write
    "NNN NNN NNN YYY",  // deny none, read/write
};

inline bool IsCompatibility(std::uint8_t mode) {
  return (mode & 0x70) == 0;
}

inline int ShareModeIndex(std::uint8_t mode) {
  for (int i = 0; i < 12; ++i) {
    if (kShareModeOpens[i] == mode) return i;
  }
  return -1;
}

// The DOS code of the second open while the first is held: 0 admitted, 5
// access denied, 32 sharing violation (a compatibility open after a
// share-mode one).
inline int SecondOpenResult(std::uint8_t first, std::uint8_t second) {
  if (IsCompatibility(first)) return IsCompatibility(second) ? 0 : 5;
  if (IsCompatibility(second)) return 32;
  std::string cells;
  for (char c : std::string(kSecondOpenAllowed[ShareModeIndex(first)])) {
    if (c != ' ') cells += c;
  }
  return cells[ShareModeIndex(second)] == 'Y' ? 0 : 5;
}

}  // namespace share_table
