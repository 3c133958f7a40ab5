// Two copies of KORVACFG (from two door folders) and other programs holding
// the game's files in the various DOS share modes, all at once on one game,
// for a bounded number of rounds of installs and removals on the same
// planets. After every round each module list is whole CR LF lines, holds every
// other module's line once and in order, and nothing but those and this
// module's entries; every run ends normally or with a runtime-error stop for a
// file that another program holds against it or has just taken away.
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

constexpr int kRounds = 300;
constexpr int kPlanets = 3;

// The other modules of each planet, as the game has them.
const std::vector<std::string> kOthers[kPlanets + 1] = {
    {}, {"Alpha module", "Beta module"}, {"Gamma module"}, {}};

// DOS open modes of the holders of a list: compatibility read and read/write,
// deny all, deny write, deny none for reading and for writing.
const char* const kHoldModes[] = {"0x00", "0x02", "0x12", "0x20", "0x40", "0x41", "0x10"};
// Of the planet file: the game reading and writing it beside others. (A hold
// that refuses every reader makes the planet file look missing, and the
// dialogue then waits at its pause: that case is in the bad files table.)
const char* const kPlanetHoldModes[] = {"0x20", "0x40", "0x41"};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> options = {"--planets", std::to_string(kPlanets)};
    for (int planet = 1; planet <= kPlanets; ++planet) {
      for (const std::string& line : kOthers[planet]) {
        options.push_back("--line");
        options.push_back(std::to_string(planet) + "=" + line);
      }
    }
    ASSERT_TRUE(game_.Make(options));
    secondDoor_ = game_.Root() + "/RESORT2";
    std::filesystem::create_directories(secondDoor_);
    std::filesystem::copy_file(game_.DoorDir() + "/korvacfg", secondDoor_ + "/korvacfg");
  }

  std::string EntryOf(const std::string& door) const { return ModuleEntryFor(door); }

  // One dialogue on a planet, typed in full, then out with Q.
  std::string Keys(bool install, int planet) const {
    std::string p = std::to_string(planet);
    return install ? "i" + game_.GameDir() + "\rd" + p + "\ry q"
                   : "u" + game_.GameDir() + "\r" + p + "\r q";
  }

  void ExpectOrderlyEndOrHeldFileStop(const ScriptedRun& run, const std::string& what) {
    ASSERT_FALSE(run.hung) << what << "\n" << DescribeRun(run);
    ASSERT_TRUE(run.exited) << what << "\n" << DescribeRun(run);
    // 0: done, or one of the planet file's own stops (which end with 0).
    if (run.code == 0) return;
    // A list or settings file held against this open or rename (5, 32), one
    // gone between the test and the open (2), the planet file held against
    // reading its record for the whole retry (103).
    EXPECT_TRUE(run.code == 2 || run.code == 5 || run.code == 32 || run.code == 103)
        << what << "\n"
        << DescribeRun(run);
    char stop[32];
    std::snprintf(stop, sizeof stop, "Runtime error %03d at ", run.code);
    EXPECT_NE(run.screen.find(stop), std::string::npos) << what << "\n" << DescribeRun(run);
    ++refusals_;
  }

  void ExpectListsWellFormed(const std::string& round) {
    const std::set<std::string> entries = {EntryOf(game_.DoorDir()), EntryOf(secondDoor_)};
    for (int planet = 1; planet <= kPlanets; ++planet) {
      std::string path = game_.Root() + "/" + game_.List(planet);
      std::string bytes;
      if (!ReadFileBytes(path, bytes)) {
        EXPECT_TRUE(kOthers[planet].empty()) << round << ": list " << planet << " lost";
        continue;
      }
      EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n"))
          << round << ", planet " << planet << ": a torn last line";
      std::vector<std::string> others;
      for (const std::string& line : SplitLines(bytes)) {
        if (entries.count(line)) continue;
        others.push_back(line);
      }
      EXPECT_EQ(others, kOthers[planet])
          << round << ", planet " << planet << ": \"" << bytes << "\"";
    }
  }

  ReliabilityGame game_;
  std::string secondDoor_;
  int refusals_ = 0;
};

TEST_F(Soak, TwoInstallersAndHoldersKeepEveryListWhole) {
  std::mt19937 random(20240607);  // fixed: a failure can be run again as it was
  for (int round = 1; round <= kRounds; ++round) {
    // The holder takes a list (or the planet file) for a moment in one of the modes.
    int heldPlanet = 1 + static_cast<int>(random() % kPlanets);
    bool planetFile = random() % 4 == 0;
    std::string heldPath =
        planetFile ? game_.GameDir() + "/PLANETS.DAT" : game_.Root() + "/" + game_.List(heldPlanet);
    const char* mode = planetFile ? kPlanetHoldModes[random() % std::size(kPlanetHoldModes)]
                                  : kHoldModes[random() % std::size(kHoldModes)];
    std::optional<HeldFile> held;
    if (FileExists(heldPath)) held.emplace(mode, "0.3", heldPath);

    bool installFirst = random() % 2 == 0, installSecond = random() % 2 == 0;
    int planetFirst = 1 + static_cast<int>(random() % kPlanets);
    int planetSecond = random() % 2 == 0 ? planetFirst : 1 + static_cast<int>(random() % kPlanets);
    ScriptedRun first, second;
    std::thread other([&] {
      second = RunScripted(secondDoor_ + "/korvacfg", secondDoor_,
                           Keys(installSecond, planetSecond), {});
    });
    first = game_.Run(Keys(installFirst, planetFirst));
    other.join();
    held.reset();

    std::string what = "round " + std::to_string(round) + " (held " + heldPath + " " + mode + ")";
    ExpectOrderlyEndOrHeldFileStop(first, what + ", first " +
                                              (installFirst ? "install" : "removal") + " on " +
                                              std::to_string(planetFirst));
    ExpectOrderlyEndOrHeldFileStop(second, what + ", second " +
                                               (installSecond ? "install" : "removal") + " on " +
                                               std::to_string(planetSecond));
    ExpectListsWellFormed(what + "; first " + (installFirst ? "install" : "removal") + " on " +
                          std::to_string(planetFirst) + " ended " + std::to_string(first.code) +
                          ", second " + (installSecond ? "install" : "removal") + " on " +
                          std::to_string(planetSecond) + " ended " + std::to_string(second.code));
    if (HasFailure()) return;
  }
  // The holders get in the way now and then: the refusals were met, not just avoided.
  EXPECT_GT(refusals_, 0);
  RecordProperty("refusals", refusals_);
}

}  // namespace
}  // namespace e2e
