/*
 * Turns the program's arguments into one CommandLine and holds the usage text. Parsing takes two
 * passes, since an option may come before its command: the first finds the command and gathers the
 * options, the second checks each option against that command and stores its value. ParsePlanet
 * and ParseWait write into the line and leave their message in its error field. A mistake ends in
 * Failed, which sets the command to kNone, so the caller needs to look at the command alone.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/planet_record.h"

namespace {

// The error text in ParseWait spells this number out again, so the two change together.
constexpr double kLongestWait = 86400.0;  // the clock counts one day

struct CommandName {
  std::string_view name;
  Command command;
};

// Read both ways: ParseCommandLine finds a command by its name, NameOf a name by its command. Help
// and version are not here because they are given as options.
constexpr CommandName kCommands[] = {
    {"status", Command::kStatus},
    {"install", Command::kInstall},
    {"uninstall", Command::kUninstall},
    {"check", Command::kCheck},
};

// Which commands take which option.
bool Takes(Command command, std::string_view option) {
  // A new option needs a rule here, its name in IsKnownOption, a branch in the second loop of
  // ParseCommandLine and a line in UsageText.
  if (option == "--game") return true;
  if (option == "--json") return command == Command::kStatus;
  if (option == "--planet") return command == Command::kInstall || command == Command::kUninstall;
  if (option == "--wait") {
    return command == Command::kStatus || command == Command::kInstall ||
           command == Command::kUninstall;
  }
  return false;
}

std::string_view NameOf(Command command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

bool ParsePlanet(const std::string& text, CommandLine& line, bool allAllowed) {
  if (allAllowed && text == "all") {
    line.allPlanets = true;
    return true;
  }
  // At most three digits, so atoi cannot overflow; signs and spaces are refused. 007 passes and
  // gives 7, but 0007 has four characters and is refused.
  bool digits = !text.empty() && text.size() <= 3 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  int value = digits ? std::atoi(text.c_str()) : 0;
  if (!digits) {
    line.error = "--planet: '" + text + "' is not a planet number (" + ChoosablePlanets() +
                 (allAllowed ? ", or all)" : ")");
    return false;
  }
  // 0 must not be stored, because ParseCommandLine reads planet 0 as no planet given.
  if (value < 1 || value > kPlanetTableSize) {
    line.error = "--planet: " + text + " is out of range (" + ChoosablePlanets() + ")";
    return false;
  }
  line.planet = value;
  return true;
}

bool ParseWait(const std::string& text, CommandLine& line) {
  char* end = nullptr;
  // strtod sets errno when a value overflows but does not clear it, so an older error would refuse
  // a good number.
  errno = 0;
  double value = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  // strtod alone would also take 1e3, 0x10, inf or a leading space; the character test leaves
  // plain decimals such as 2.5. For 1.5.2 it stops at the second point, so *end is not the
  // terminator. Empty text leaves end null, which is tested before it is read.
  bool number = !text.empty() && errno == 0 && end != nullptr && *end == '\0' &&
                text.find_first_not_of("0123456789.") == std::string::npos;
  if (!number || !std::isfinite(value) || value < 0 || value > kLongestWait) {
    line.error = "--wait: '" + text + "' is not a number of seconds (0 to 86400)";
    return false;
  }
  line.waitSeconds = value;
  line.waitGiven = true;
  return true;
}

struct Option {
  std::string name;
  std::string value;
  bool hasValue = false;  // written as --name=value
};

// Splits at the first equals sign, so --game=C:\A=B keeps A=B whole in the value. With --game= the
// value is empty but hasValue is true, so the next argument is not taken for it.
Option SplitOption(const std::string& argument) {
  Option option;
  std::size_t equals = argument.find('=');
  option.name = argument.substr(0, equals);
  if (equals != std::string::npos) {
    option.value = argument.substr(equals + 1);
    option.hasValue = true;
  }
  return option;
}

bool IsKnownOption(const std::string& name) {
  return name == "--game" || name == "--json" || name == "--planet" || name == "--wait";
}

bool NeedsValue(const std::string& name) {
  return name != "--json";
}

// Both parameters are copies, so a caller may pass line together with line.error.
CommandLine Failed(CommandLine line, std::string error) {
  line.command = Command::kNone;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<Option> options;  // checked once the command is known
  bool help = false, version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
      continue;
    }
    if (argument == "--version") {
      version = true;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // argument begins with a dash.
    if (argument.rfind("-", 0) == 0) {
      Option option = SplitOption(argument);
      if (!IsKnownOption(option.name)) return Failed(line, "unknown option " + option.name);
      if (!NeedsValue(option.name) && option.hasValue) {
        return Failed(line, option.name + " takes no value");
      }
      if (NeedsValue(option.name) && !option.hasValue) {
        if (i + 1 >= arguments.size()) return Failed(line, option.name + " needs a value");
        // The next argument is the value even if it begins with a dash, and stepping i keeps the
        // loop from reading it again.
        option.value = arguments[++i];
        option.hasValue = true;
      }
      options.push_back(option);
      continue;
    }
    Command named = Command::kNone;
    for (const CommandName& entry : kCommands) {
      if (argument == entry.name) named = entry.command;
    }
    if (named == Command::kNone) return Failed(line, "unknown command '" + argument + "'");
    // Giving the same command twice is refused as well.
    if (line.command != Command::kNone) {
      return Failed(
          line, "two commands given: " + std::string(NameOf(line.command)) + " and " + argument);
    }
    line.command = named;
  }
  // Comes before the checks of the second pass, so install --help shows the help without a planet.
  // An unknown option or command has already failed by then. The answer is a fresh line, without
  // the command that was named, and help wins over version.
  if (help || version) {
    CommandLine asked;
    asked.command = help ? Command::kHelp : Command::kVersion;
    return asked;
  }
  if (line.command == Command::kNone) return Failed(line, "no command given");
  // Applied in the order given: --wait 5 --wait 10 leaves 10.
  for (const Option& option : options) {
    if (!Takes(line.command, option.name)) {
      return Failed(line,
                    option.name + " is not an option of " + std::string(NameOf(line.command)));
    }
    if (option.name == "--game") {
      if (option.value.empty()) return Failed(line, "--game needs a directory");
      line.gameDir = option.value;
      line.gameDirGiven = true;
    } else if (option.name == "--json") {
      line.json = true;
    } else if (option.name == "--planet") {
      if (!ParsePlanet(option.value, line, line.command == Command::kUninstall)) {
        return Failed(line, line.error);
      }
    } else if (option.name == "--wait") {
      if (!ParseWait(option.value, line)) return Failed(line, line.error);
    }
  }
  bool needsPlanet = line.command == Command::kInstall || line.command == Command::kUninstall;
  // A planet of 0 means that none was given, and all counts as a choice of its own.
  if (needsPlanet && line.planet == 0 && !line.allPlanets) {
    return Failed(line, std::string(NameOf(line.command)) + " needs --planet");
  }
  return line;
}

std::string UsageText() {
  // The options per command repeat the rules in Takes, and the exit codes those in
  // app/exit_status.h.
  return "usage: korvacfg                       the full-screen installer\n"
         "       korvacfg status [--game DIR] [--json] [--wait SECONDS]\n"
         "       korvacfg install --planet N [--game DIR] [--wait SECONDS]\n"
         "       korvacfg uninstall --planet N|all [--game DIR] [--wait SECONDS]\n"
         "       korvacfg check [--game DIR]\n"
         "       korvacfg --help | --version\n"
         "\n"
         "  status     one line per planet: NUMBER, NAME, MODULES, installed or -\n"
         "  install    puts the module's line into planet N's module list\n"
         "  uninstall  takes it out of planet N's list (all: of every planet's)\n"
         "  check      tests the drive map, the game, the door folder, the file\n"
         "             system and its sharing locks; exit 0 ok, 1 warnings, 2 errors\n"
         "\n"
         "  --game DIR      the folder of PLANETS.DAT, in DOS or Linux form; without\n"
         "                  it, the game directory saved in KORVACFG.DAT\n"
         "  --planet N      a planet number, " +
         ChoosablePlanets() +
         "\n"
         "  --json          status as a JSON array\n"
         "  --wait SECONDS  the longest wait for files that the game holds\n"
         "\n"
         "Exit status: 0 done; 2 bad usage; 20 already installed; 21 not installed;\n"
         "22 planet full; 23 no such planet; 24 game directory not found; 25 a file\n"
         "held past the wait; 26 a file read or write failed; 27 the module's line\n"
         "does not fit; other codes are runtime errors (see man korvacfg).\n";
}
