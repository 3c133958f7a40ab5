/*
 * Asks for the planet a dialogue works on and keeps the answer in gInstaller, where the next
 * prompt finds it as its proposal.
 */
#include "app/planet_prompt.h"

#include "app/installer_state.h"
#include "console/markup_writer.h"
#include "console/number_editor.h"
#include "files/text_utils.h"

namespace {

constexpr std::int16_t kPlanetFieldWidth = 2;
constexpr std::int16_t kFieldBackground = 1;   // blue
constexpr std::int16_t kFieldForeground = 15;  // white

}  // namespace

bool AskPlanet() {
  WriteCodes("`\\  `9Which planet `!#`9 my friend? (`!1 to " +
             IntToCommaStr(gInstaller.planetCount) + ", 0 to abort`9) : `%");
  std::int32_t value = EditNumber(0, 0, kPlanetFieldWidth, kFieldBackground, kFieldForeground,
                                  gInstaller.currentPlanet);
  // The count must be loaded first, as it is the upper bound: with 12 planets, 40 becomes 12.
  // BoundedPlanetCount keeps it at 100 or less, so the result fits the signed byte.
  std::int32_t bounded = Clamp(value, 0, gInstaller.planetCount);
  gInstaller.currentPlanet = static_cast<std::int8_t>(bounded & 0xFF);
  WriteCodesLn("");
  return gInstaller.currentPlanet != kNoPlanet;
}

void ProposeAPlanet() {
  if (gInstaller.currentPlanet == kNoPlanet) gInstaller.currentPlanet = kFirstPlanet;
}
