// KORVACFG killed (SIGKILL) at every host file operation of an install and of
// a removal, the settings save included: each game file is afterwards exactly
// as before or exactly as after the dialogue, and the same dialogue run again
// ends as an undisturbed one does.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

struct CrashCase {
  const char* name;
  bool install;
  std::vector<std::string> gameOptions;  // for make_demo_game; {ENTRY} becomes the entry
  int shards;                            // the kill points are split into this many tests
};

std::vector<std::string> Expand(const std::vector<std::string>& options, const std::string& entry) {
  std::vector<std::string> expanded;
  for (std::string option : options) {
    if (std::size_t at = option.find("{ENTRY}"); at != std::string::npos) {
      option.replace(at, 7, entry);
    }
    expanded.push_back(option);
  }
  return expanded;
}

const CrashCase kCases[] = {
    // An append to a list of other modules, ended by a Ctrl-Z the append writes over.
    {"InstallAppends",
     true,
     {"--settings-line", "{GAME}", "--settings-line", "3", "--line", "3=Other module", "--raw",
      "3=Second\r\n\x1a"},
     3},
    // A list that does not exist yet, a MAIL directory to create, no settings file.
    {"InstallCreatesList", true, {"--no-mail", "--no-settings"}, 3},
    // A filtered copy renamed over the list.
    {"RemovalKeepsOthers",
     false,
     {"--settings-line", "{GAME}", "--settings-line", "2", "--line", "2=First", "--raw",
      "2={ENTRY}\r\n", "--line", "2=Last"},
     3},
    // A list of this module's entry alone, erased with a backup left from before.
    {"RemovalErasesList",
     false,
     {"--settings-line", "{GAME}", "--settings-line", "4", "--raw", "4={ENTRY}\r\n"},
     2},
};

struct Shard {
  const CrashCase* crash;
  int index;
};

void PrintTo(const Shard& shard, std::ostream* out) {
  *out << shard.crash->name << " #" << shard.index;
}

std::vector<Shard> AllShards() {
  std::vector<Shard> shards;
  for (const CrashCase& crash : kCases) {
    for (int i = 0; i < crash.shards; ++i) shards.push_back({&crash, i});
  }
  return shards;
}

class CrashSafety : public ::testing::TestWithParam<Shard> {
 protected:
  void SetUp() override {
    const CrashCase& crash = *GetParam().crash;
    std::vector<std::string> options = Expand(crash.gameOptions, game_.Entry());
    for (std::string& option : options) {
      if (option == "{GAME}") option = game_.GameDir() + "/";
    }
    ASSERT_TRUE(game_.Make(options));
    if (!crash.install) {
      ASSERT_TRUE(WriteFileBytes(game_.GameDir() + "/MAIL/IGM4.BAK", "left from before\r\n"));
    }
    keys_ = crash.install ? game_.InstallKeys() : game_.RemovalKeys();
    before_ = game_.Files();

    // An undisturbed run: what "after" is, and how many operations it makes.
    std::string counts = game_.Root() + "/ops";
    ScriptedRun clean = game_.Run(keys_, {{"KORVACFG_TEST_COUNT_OPS", counts}});
    ASSERT_EQ(clean.code, 0) << DescribeRun(clean);
    operations_ = ReadOpCounts(counts)["all"];
    std::remove(counts.c_str());
    after_ = game_.Files();
    ASSERT_GT(operations_, 50);
    ASSERT_NE(before_, after_);
  }

  // Every file but the scratch ones as it was before or as it is after.
  void ExpectBeforeOrAfter(const FileSet& now, const std::string& point) {
    std::set<std::string> paths;
    for (const FileSet* set : std::initializer_list<const FileSet*>{&before_, &after_, &now}) {
      for (const auto& [path, bytes] : *set) paths.insert(path);
    }
    for (const std::string& path : paths) {
      if (IsScratchName(path)) continue;
      auto value = [&](const FileSet& set) -> std::optional<std::string> {
        auto it = set.find(path);
        if (it == set.end()) return std::nullopt;
        return it->second;
      };
      std::optional<std::string> seen = value(now);
      EXPECT_TRUE(seen == value(before_) || seen == value(after_))
          << point << ": " << path << " is "
          << (seen ? "\"" + *seen + "\"" : std::string("missing"));
    }
  }

  // The dialogue run again over what the killed run left: it ends normally and
  // leaves every game file as the undisturbed run did. (A kill between the
  // append and the settings save may leave the old settings: the second run
  // finds the entry there and saves nothing.)
  void ExpectRerunFinishes(const std::string& point) {
    ScriptedRun again = game_.Run(keys_);
    EXPECT_EQ(again.code, 0) << point << "\n" << DescribeRun(again);
    FileSet now = game_.Files();
    for (const auto& [path, bytes] : after_) {
      if (IsScratchName(path) || path.ends_with("KORVACFG.DAT")) continue;
      auto it = now.find(path);
      EXPECT_TRUE(it != now.end() && it->second == bytes) << point << ": " << path;
    }
    for (const auto& [path, bytes] : now) {
      if (IsScratchName(path)) continue;
      EXPECT_TRUE(after_.count(path)) << point << ": " << path << " was left behind";
    }
    ExpectBeforeOrAfter(now, point);
  }

  void KillAndCheck(const std::string& variable, long point) {
    game_.Restore(before_);
    std::string name = variable + "=" + std::to_string(point);
    ScriptedRun killed = game_.Run(keys_, {{variable, std::to_string(point)}});
    ASSERT_EQ(killed.signal, SIGKILL) << name << "\n" << DescribeRun(killed);
    ExpectBeforeOrAfter(game_.Files(), name);
    ExpectRerunFinishes(name);
  }

  ReliabilityGame game_;
  std::string keys_;
  FileSet before_, after_;
  long operations_ = 0;
};

TEST_P(CrashSafety, EveryKillPointLeavesOldOrNewFiles) {
  const int shards = GetParam().crash->shards;
  for (long point = 1 + GetParam().index; point <= operations_; point += shards) {
    KillAndCheck("KORVACFG_TEST_KILL_AT", point);
    if (HasFailure()) return;  // one report of a broken point is enough
  }
  // Right after the very last operation, too.
  if (GetParam().index == 0) KillAndCheck("KORVACFG_TEST_KILL_AFTER", operations_);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, CrashSafety, ::testing::ValuesIn(AllShards()),
                         [](const ::testing::TestParamInfo<Shard>& info) {
                           return std::string(info.param.crash->name) + "_" +
                                  std::to_string(info.param.index);
                         });

}  // namespace
}  // namespace e2e
