#include "app/title_picture.h"

#include <array>
#include <cstdint>

#include "platform/video_bios.h"

namespace {

constexpr int kPictureCells = 872;  // rows 1 to 10 and the first 72 cells of row 11

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kLowerHalf = 0xDC;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kTilde = 0x7E;
constexpr std::uint8_t kDarkShade = 0xB2;
constexpr std::uint8_t kMediumShade = 0xB1;
constexpr std::uint8_t kLightShade = 0xB0;

// A run of equal cells on one row, columns counted from 1.
struct Run {
  int row, first, last;
  std::uint8_t character, attribute;
};

// Sky, sun, sea and beach, framed by two blank columns on each side.
constexpr Run kRuns[] = {
    {1, 1, 80, kSpace, 0x00},       {2, 1, 2, kSpace, 0x00},       {2, 3, 71, kFullBlock, 0x03},
    {2, 72, 72, kLowerHalf, 0x3E},  {2, 73, 78, kFullBlock, 0x0E}, {2, 79, 80, kSpace, 0x00},
    {3, 1, 2, kSpace, 0x00},        {3, 3, 18, kFullBlock, 0x03},  {3, 19, 19, kTilde, 0x38},
    {3, 20, 55, kFullBlock, 0x03},  {3, 56, 56, kTilde, 0x38},     {3, 57, 71, kFullBlock, 0x03},
    {3, 72, 72, kUpperHalf, 0x3E},  {3, 73, 78, kFullBlock, 0x0E}, {3, 79, 80, kSpace, 0x00},
    {4, 1, 2, kSpace, 0x00},        {4, 3, 73, kFullBlock, 0x03},  {4, 74, 77, kUpperHalf, 0x3E},
    {4, 78, 78, kFullBlock, 0x03},  {4, 79, 80, kSpace, 0x00},     {5, 1, 2, kSpace, 0x00},
    {5, 3, 78, kFullBlock, 0x01},   {5, 79, 80, kSpace, 0x00},     {6, 1, 2, kSpace, 0x00},
    {6, 3, 78, kFullBlock, 0x0E},   {6, 79, 80, kSpace, 0x00},     {7, 1, 2, kSpace, 0x00},
    {7, 3, 78, kDarkShade, 0x0E},   {7, 79, 80, kSpace, 0x00},     {8, 1, 2, kSpace, 0x00},
    {8, 3, 78, kMediumShade, 0x0E}, {8, 79, 80, kSpace, 0x00},     {9, 1, 2, kSpace, 0x00},
    {9, 3, 78, kLightShade, 0x0E},  {9, 79, 80, kSpace, 0x00},     {10, 1, 12, kSpace, 0x00},
    {10, 13, 59, kSpace, 0x0F},     {10, 60, 80, kSpace, 0x00},    {11, 1, 10, kSpace, 0x00},
    {11, 11, 72, kSpace, 0x0F},
};

// The picture as the BIOS takes it: character and attribute bytes alternately.
constexpr std::array<std::uint8_t, 2 * kPictureCells> BuildPicture() {
  std::array<std::uint8_t, 2 * kPictureCells> data{};
  for (const Run& run : kRuns) {
    for (int column = run.first; column <= run.last; ++column) {
      int cell = (run.row - 1) * 80 + (column - 1);
      data[2 * cell] = run.character;
      data[2 * cell + 1] = run.attribute;
    }
  }
  return data;
}

constexpr auto kPicture = BuildPicture();

}  // namespace

void DrawTitlePicture() {
  BiosRegisters registers;
  registers.ax = 0x1303;  // write string: character/attribute pairs, cursor moves
  registers.bx = 0x0000;  // display page 0
  registers.cx = kPictureCells;
  registers.dx = 0x0000;  // row 0, column 0
  registers.esbp = kPicture.data();
  VideoBios(registers);
}
