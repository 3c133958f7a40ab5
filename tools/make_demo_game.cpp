// make_demo_game: writes a game directory of the kind KORVACFG works on (the
// planet file PLANETS.DAT, the MAIL directory, module lists) and a door folder
// with a copy of korvacfg and its settings file, for the demo and for tests.
// It needs nothing but the C++ standard library.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/planet_record.h"

namespace fs = std::filesystem;

namespace {

// The planet file as app/planet_record.h lays it out. Everything KORVACFG does
// not read stays zero.
constexpr std::size_t kRecordSize = kPlanetRecordSize;
// PlanetFile cuts a longer name to this many bytes, so that the size always fits the single byte
// stored in front of the text.
constexpr std::size_t kLongestName = 255;  // what the length byte can say

constexpr std::string_view kUsage =
    "usage: make_demo_game DIR [options]\n"
    "       make_demo_game --game DIR [--door DIR] [options]\n"
    "\n"
    "With DIR alone: the demo. A game in DIR/VASTREL (20 named planets, a MAIL\n"
    "directory, a few module lists, planet 7 full and planet 12 deleted) and the\n"
    "door folder DIR/RESORT beside it, with a copy of korvacfg, a stand-in\n"
    "KORVA.EXE and a settings file that names the game.\n"
    "\n"
    "  --game DIR            the game directory to write (made with its parents)\n"
    "  --planets N           records in PLANETS.DAT (default 20; 0: an empty file)\n"
    "  --name N=TEXT         the name of planet N (default: the demo's names)\n"
    "  --flags N=K           module flags 1 to K of planet N set (K up to 20)\n"
    "  --flag N=I[:V]        module flag I (1-20) of planet N set to V (default 1)\n"
    "  --deleted N           planet N marked deleted\n"
    "  --tail K              K more bytes after the last record (a partial record)\n"
    "  --no-planets          no PLANETS.DAT at all\n"
    "  --no-mail             no MAIL directory\n"
    "  --line N=TEXT         TEXT and CR LF appended to MAIL/IGM<N>.DAT\n"
    "  --raw N=TEXT          TEXT appended to MAIL/IGM<N>.DAT as it is\n"
    "  --empty-list N        MAIL/IGM<N>.DAT with 0 bytes\n"
    "  --door DIR            a door folder with a copy of korvacfg\n"
    "  --korvacfg PATH       the program to copy (default: korvacfg beside this tool)\n"
    "  --no-korvacfg         no copy of the program in the door folder\n"
    "  --korva-exe           a stand-in KORVA.EXE in the door folder (a DOS\n"
    "                        program that only says what it is)\n"
    "  --settings-line TEXT  TEXT and CR LF appended to KORVACFG.DAT in the door folder\n"
    "  --no-settings         no KORVACFG.DAT (the demo writes one)\n";

// Pleasant names of the demo's planets; 1, 10 and 19 are the ones the install
// dialogue recommends.
const char* const kDemoNames[] = {
    "Earth",      "Marisol", "Verdance",  "Ashfall",  "Coralline", "Halcyon Bay", "Dunmere",
    "Ironspire",  "Lumen",   "Quenyra",   "Oberrow",  "Silverfen", "Windlow",     "Amberlee",
    "Frosthaven", "Palomir", "Drakemoor", "Seraphel", "Tradehold", "Nightmarket",
};

// Filled by ParseArguments and only read after that. An empty gameDir or doorDir means that half
// is not written. Planet numbers count from 1 and are stored as given; PlanetFile compares those
// in names, flags and deleted with the planet count.
struct GameLayout {
  std::string gameDir;
  std::string doorDir;
  int planets = 20;
  std::map<int, std::string> names;
  // ParseArguments lets in flag numbers 1 to 20 and values 0 to 255 only, which PlanetFile relies
  // on when it turns them into an offset and a byte. An entry with no flags in it still counts as
  // given: "--flags 7=0" keeps the demo from filling planet 7.
  std::map<int, std::map<int, int>> flags;  // planet -> flag number (1-20) -> value
  std::set<int> deleted;
  long tail = 0;
  bool planetFile = true;
  bool mail = true;
  // A key with an empty string gives a file of 0 bytes, while a missing key gives no file.
  std::map<int, std::string> lists;  // planet -> bytes of MAIL/IGM<n>.DAT
  // When empty, WriteDoor takes the program that DefaultKorvacfg finds.
  std::string korvacfg;
  bool copyKorvacfg = true;
  bool korvaExe = false;
  bool settings = true;
  std::vector<std::string> settingsLines;
};

// Ends with status 1, for what goes wrong once the arguments are parsed. Files written before the
// failure stay on disk.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make_demo_game: %s\n", message.c_str());
  std::exit(1);
}

// Ends with status 2 and prints the usage text after the message, so a caller can tell a wrong
// command line from a failed write.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "make_demo_game: %s\n\n%.*s", message.c_str(),
               static_cast<int>(kUsage.size()), kUsage.data());
  std::exit(2);
}

long ParseNumber(const std::string& text, const std::string& what) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
  // refused. Empty text leaves end at the terminator and would pass as 0, hence the separate test.
  if (text.empty() || *end != '\0') UsageError(what + " is not a number: " + text);
  return value;
}

// "N=TEXT" -> N, TEXT.
std::pair<int, std::string> ParseNumbered(const std::string& text, const std::string& option) {
  // The split is at the first equals sign, so the text may hold more of them: "3=A=B" gives planet
  // 3 and "A=B". The text may also be empty.
  std::size_t equals = text.find('=');
  if (equals == std::string::npos) UsageError(option + " wants N=VALUE, not " + text);
  return {static_cast<int>(ParseNumber(text.substr(0, equals), option)), text.substr(equals + 1)};
}

const char kCrLf[] = "\r\n";

// The demo: something to try every dialogue on. Planet 7 already has its eight
// modules (five module flags in its record and three other modules' lines in
// its list), planet 12 is deleted (when the file is that long), planet 19
// offers two other modules, and the door folder holds a KORVA.EXE, so that
// korvacfg check finds the setup whole.
void UseDemoDefaults(GameLayout& layout, const std::string& dir) {
  // These are set before the options are read, so an option that follows can still replace them.
  layout.gameDir = dir + "/VASTREL";
  layout.doorDir = dir + "/RESORT";
  // The path leads from the door folder to the game directory beside it.
  layout.settingsLines = {"..\\VASTREL\\", "1"};
  layout.korvaExe = true;
}

constexpr int kFullPlanet = 7;
constexpr int kFullPlanetFlags = 5;

void AddDemoPlanetDetails(GameLayout& layout) {
  // Flags or a list given for planet 7 on the command line switch off the whole filling, so the
  // demo's modules are never mixed with the caller's.
  bool full = layout.planets >= kFullPlanet && layout.flags.count(kFullPlanet) == 0 &&
              layout.lists.count(kFullPlanet) == 0;
  if (full && layout.mail) {
    for (int flag = 1; flag <= kFullPlanetFlags; ++flag) layout.flags[kFullPlanet][flag] = 1;
    layout.lists[kFullPlanet] =
        std::string("`!H`3oloscape `!T`3heatre|C:\\DOORS\\HOLO\\HOLO.EXE *") + kCrLf +
        "`!O`3rbital `!R`3aces|C:\\DOORS\\RACES\\RACES.EXE *" + kCrLf +
        "`!S`3moke `!S`3ignals|C:\\DOORS\\SMOKE\\SMOKE.EXE *" + kCrLf;
  }
  // Five flags and the three lines above make eight. A change to either count, or to kModuleLimit,
  // has to keep this sum.
  static_assert(kFullPlanetFlags + 3 == kModuleLimit, "planet 7 holds exactly eight modules");
  // The test on the count matters because PlanetFile fails on a deleted planet beyond the last
  // record, which would stop a demo made with, say, --planets 5.
  if (layout.planets >= 12) layout.deleted.insert(12);
  if (layout.mail && layout.lists.count(19) == 0) {
    layout.lists[19] = std::string("`!S`3tarlight `!C`3asino|C:\\DOORS\\CASINO\\CASINO.EXE *") +
                       kCrLf + "`!D`3eep `!S`3pace `!F`3ishing|C:\\DOORS\\FISHING\\FISH.EXE *" +
                       kCrLf;
  }
}

GameLayout ParseArguments(int argc, char** argv) {
  GameLayout layout;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) UsageError("no directory given");
  std::size_t i = 0;
  // rfind with position 0 can match only at the start, so this asks whether the first argument
  // begins with two dashes. If not, it is the demo's directory.
  const bool demo = args[0].rfind("--", 0) != 0;
  if (demo) {
    UseDemoDefaults(layout, args[0]);
    i = 1;
  }
  bool settingsGiven = false;
  // Takes the argument after the option and moves i onto it, so the loop's own increment then
  // lands on the next option. Whatever follows is taken as the value, even if it looks like an
  // option.
  auto value = [&](const std::string& option) -> std::string {
    if (i + 1 >= args.size()) UsageError(option + " wants a value");
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--game") {
      layout.gameDir = value(option);
    } else if (option == "--door") {
      layout.doorDir = value(option);
    } else if (option == "--planets") {
      layout.planets = static_cast<int>(ParseNumber(value(option), option));
      if (layout.planets < 0) UsageError("--planets must not be negative");
    } else if (option == "--name") {
      auto [planet, name] = ParseNumbered(value(option), option);
      layout.names[planet] = name;
    } else if (option == "--flags") {
      auto [planet, count] = ParseNumbered(value(option), option);
      long k = ParseNumber(count, option);
      if (k < 0 || k > kModuleFlagCount)
        UsageError("--flags counts 0 to " + std::to_string(kModuleFlagCount) + " flags");
      // Clearing first makes --flags replace what was set for the planet before, while --flag
      // changes one flag. "--flags 3=4 --flag 3=2:0" leaves flags 1, 3 and 4 at 1 and flag 2 at 0.
      layout.flags[planet].clear();
      for (int flag = 1; flag <= k; ++flag) layout.flags[planet][flag] = 1;
    } else if (option == "--flag") {
      auto [planet, rest] = ParseNumbered(value(option), option);
      std::size_t colon = rest.find(':');
      // Without a colon, substr gets npos and returns the whole text. "4=2:7" sets flag 2 of
      // planet 4 to 7, and "4=2" sets it to 1.
      long flag = ParseNumber(rest.substr(0, colon), option);
      long byte = colon == std::string::npos ? 1 : ParseNumber(rest.substr(colon + 1), option);
      if (flag < 1 || flag > kModuleFlagCount || byte < 0 || byte > 255) {
        UsageError("--flag wants a flag 1-" + std::to_string(kModuleFlagCount) +
                   " and a byte value 0-255");
      }
      layout.flags[planet][static_cast<int>(flag)] = static_cast<int>(byte);
    } else if (option == "--deleted") {
      layout.deleted.insert(static_cast<int>(ParseNumber(value(option), option)));
    } else if (option == "--tail") {
      layout.tail = ParseNumber(value(option), option);
      if (layout.tail < 0 || layout.tail >= static_cast<long>(kRecordSize)) {
        UsageError("--tail is less than one record");
      }
    } else if (option == "--no-planets") {
      layout.planetFile = false;
    } else if (option == "--no-mail") {
      layout.mail = false;
    } else if (option == "--line") {
      auto [planet, text] = ParseNumbered(value(option), option);
      layout.lists[planet] += text + kCrLf;
    } else if (option == "--raw") {
      auto [planet, text] = ParseNumbered(value(option), option);
      layout.lists[planet] += text;
    } else if (option == "--empty-list") {
      // The index operator alone creates an empty list if there is none. Lines already collected
      // for the planet are kept.
      layout.lists[static_cast<int>(ParseNumber(value(option), option))];
    } else if (option == "--korvacfg") {
      layout.korvacfg = value(option);
    } else if (option == "--no-korvacfg") {
      layout.copyKorvacfg = false;
    } else if (option == "--korva-exe") {
      layout.korvaExe = true;
    } else if (option == "--settings-line") {
      // The first --settings-line drops the demo's two lines; later ones are appended to it.
      if (!settingsGiven) layout.settingsLines.clear();
      settingsGiven = true;
      layout.settingsLines.push_back(value(option));
    } else if (option == "--no-settings") {
      layout.settings = false;
    } else if (option == "--help" || option == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      std::exit(0);
    } else {
      UsageError("unknown option " + option);
    }
  }
  // These checks wait until all options are read, so the order of the options does not matter.
  // They also run before the demo's details are added, so only lists the caller gave count against
  // --no-mail.
  if (layout.gameDir.empty() && layout.doorDir.empty()) UsageError("no directory given");
  if (!layout.mail && !layout.lists.empty()) UsageError("module lists need the MAIL directory");
  if (layout.gameDir.empty() && (!layout.lists.empty() || !layout.names.empty())) {
    UsageError("planets and module lists need --game");
  }
  // Comes last because it depends on the final planet count, flags, lists and mail setting.
  if (demo) AddDemoPlanetDetails(layout);
  return layout;
}

void MakeDirectories(const std::string& path) {
  std::error_code error;
  // A directory that already exists is not an error here, so the tool can run again over its
  // earlier output.
  fs::create_directories(path, error);
  if (error) Fail("cannot create " + path + ": " + error.message());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the CR LF pairs and record bytes as they are on every platform. An existing
  // file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the stream is tested only afterwards. A failed open also leaves
  // the stream in a failed state, so one test covers opening, writing and closing.
  out.close();
  if (!out) Fail("cannot write " + path);
}

std::string PlanetName(const GameLayout& layout, int planet) {
  // A name from the command line wins, even an empty one. Then come the demo names, also for games
  // made with --game, and planets past the list get a number, such as "Planet 21".
  if (auto named = layout.names.find(planet); named != layout.names.end()) return named->second;
  if (planet >= 1 && planet <= static_cast<int>(std::size(kDemoNames))) {
    return kDemoNames[planet - 1];
  }
  return "Planet " + std::to_string(planet);
}

std::string PlanetFile(const GameLayout& layout) {
  // The loops below refuse planets outside the file before any record is filled, since their
  // numbers would otherwise be dropped silently by the loop over the records.
  auto inFile = [&layout](int planet) { return planet >= 1 && planet <= layout.planets; };
  for (const auto& [planet, unused] : layout.names) {
    if (!inFile(planet)) Fail("--name for planet " + std::to_string(planet) + ", not in the file");
  }
  for (const auto& [planet, unused] : layout.flags) {
    if (!inFile(planet)) Fail("--flag for planet " + std::to_string(planet) + ", not in the file");
  }
  for (int planet : layout.deleted) {
    if (!inFile(planet)) Fail("--deleted planet " + std::to_string(planet) + ", not in the file");
  }
  std::string bytes(static_cast<std::size_t>(layout.planets) * kRecordSize, '\0');
  for (int planet = 1; planet <= layout.planets; ++planet) {
    // Records lie back to back from planet 1 at offset 0, so planet 3 starts at two record sizes.
    char* record = bytes.data() + static_cast<std::size_t>(planet - 1) * kRecordSize;
    std::string name = PlanetName(layout, planet).substr(0, kLongestName);
    // The name is stored as a length byte followed by its text, with no terminator.
    record[kPlanetNameOffset] = static_cast<char>(name.size());
    name.copy(record + kPlanetNameOffset + 1, name.size());
    if (auto flags = layout.flags.find(planet); flags != layout.flags.end()) {
      for (const auto& [flag, value] : flags->second) {
        // Flag 1 is the byte at kModuleFlagsOffset itself, and flag 20 lies 19 bytes after it.
        record[kModuleFlagsOffset + static_cast<std::size_t>(flag - 1)] = static_cast<char>(value);
      }
    }
    if (layout.deleted.count(planet) != 0) record[kDeletedFlagOffset] = 1;
  }
  bytes.append(static_cast<std::size_t>(layout.tail), '\0');
  return bytes;
}

void WriteGame(const GameLayout& layout) {
  MakeDirectories(layout.gameDir);
  if (layout.planetFile) WriteFile(layout.gameDir + "/PLANETS.DAT", PlanetFile(layout));
  if (!layout.mail) return;
  MakeDirectories(layout.gameDir + "/MAIL");
  // Each list becomes its own file, and an empty one still creates it.
  for (const auto& [planet, list] : layout.lists) {
    WriteFile(layout.gameDir + "/MAIL/IGM" + std::to_string(planet) + ".DAT", list);
  }
}

std::string DefaultKorvacfg() {
  std::error_code error;
  // On Linux this link leads to the running program, whatever the current directory is.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) Fail("cannot find this tool's own directory; give --korvacfg");
  return (self.parent_path() / "korvacfg").string();
}

// A DOS program of the MZ kind that prints one line and ends: the module's
// own program is not part of this repository, and a sysop who runs this one
// learns what it is.
std::string StandInKorvaExe() {
  // DOS function 9 prints up to the dollar sign, which is not shown itself. The code is 14 bytes
  // long and the message follows it directly, so the 14 loaded into DX is the message's offset; it
  // must change with the code's length. DS is set from CS because DOS starts an EXE with DS at the
  // program's prefix segment.
  const std::string message = "Mirovane Resort: a stand-in KORVA.EXE for the demo.\r\n$";
  // push cs; pop ds; mov dx, message; mov ah, 9; int 21h; mov ax, 4C00h; int 21h
  const unsigned char code[] = {0x0E, 0x1F, 0xBA, 14,   0x00, 0xB4, 0x09,
                                0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  // Here 32 + 14 + 54 is 100 bytes, which the header states as 1 page with 100 bytes in it. The
  // header must stay a multiple of 16, because its size is stored in paragraphs.
  const std::size_t headerSize = 32, size = headerSize + sizeof code + message.size();
  std::string header(headerSize, '\0');
  // Stores a 16-bit value low byte first, as the MZ header needs: 0x200 becomes 00 02.
  auto word = [&header](std::size_t at, unsigned value) {
    header[at] = static_cast<char>(value & 0xFF);
    header[at + 1] = static_cast<char>(value >> 8);
  };
  header[0] = 'M';
  header[1] = 'Z';
  word(2, static_cast<unsigned>(size % 512));          // bytes in the last page
  word(4, static_cast<unsigned>((size + 511) / 512));  // pages
  word(8, headerSize / 16);                            // header paragraphs
  // This is 512 bytes beyond the 68-byte image, so the stack that starts at offset 0x200 lies in
  // memory the program has been given.
  word(10, 0x20);                                      // paragraphs needed beyond the image
  word(12, 0xFFFF);
  word(16, 0x200);  // SP, in the segment of the image
  word(24, 0x1C);   // no relocations
  return header + std::string(reinterpret_cast<const char*>(code), sizeof code) + message;
}

void WriteDoor(const GameLayout& layout) {
  MakeDirectories(layout.doorDir);
  if (layout.korvaExe) WriteFile(layout.doorDir + "/KORVA.EXE", StandInKorvaExe());
  if (layout.copyKorvacfg) {
    std::string program = layout.korvacfg.empty() ? DefaultKorvacfg() : layout.korvacfg;
    std::error_code error;
    // Without overwrite_existing a second run into the same folder would fail on the copy left by
    // the first.
    fs::copy_file(program, layout.doorDir + "/korvacfg", fs::copy_options::overwrite_existing,
                  error);
    if (error) Fail("cannot copy " + program + ": " + error.message());
  }
  // With no lines there is no file either, as with --door alone.
  if (layout.settings && !layout.settingsLines.empty()) {
    std::string bytes;
    for (const auto& line : layout.settingsLines) bytes += line + kCrLf;
    WriteFile(layout.doorDir + "/KORVACFG.DAT", bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  GameLayout layout = ParseArguments(argc, argv);
  // The two halves are independent. The game comes first, so it is already on disk if copying
  // korvacfg then fails.
  if (!layout.gameDir.empty()) WriteGame(layout);
  if (!layout.doorDir.empty()) WriteDoor(layout);
  return 0;
}
