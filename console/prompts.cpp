#include "console/prompts.h"

#include "console/console_services.h"
#include "console/markup_writer.h"
#include "platform/pc_keys.h"

namespace {

// Written, not read: the character that moves the cursor one cell back.
constexpr char kBackspaceCharacter = 8;
constexpr std::uint8_t kPromptGreen = 2;

char UpperKey(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

void GetChoice(char& key, const Str& allowed) {
  for (;;) {
    // An extended key comes as 0 and then its scan code, each tried on its own:
    // PgUp (73) counts as I.
    const char code = UpperKey(static_cast<char>(ReadKeyCode()));
    if (code == pc_key::kEnter) {
      if (allowed.empty()) continue;  // no default to give
      key = UpperKey(allowed[0]);
      return;
    }
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      if (UpperKey(allowed[i]) == code) {
        key = code;
        return;
      }
    }
  }
}

void MorePrompt() {
  const Str prompt = "  `![`9MORE`!]";
  SetForeground(kPromptGreen);
  WriteCodes(prompt);
  const std::size_t width = StripCodes(prompt).size();
  ReadKeyCode();
  // Back over the marker, blank it in the colours it left, and back again.
  const Str back(width, kBackspaceCharacter);
  WriteCodes(back);
  WriteCodes(Str(width, ' '));
  WriteCodes(back);
}
