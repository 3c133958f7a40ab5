// Failing writes, closes, renames, creates and the rest, injected at every one
// of them in an install (with its settings save) and a removal: a full disk
// (ENOSPC, which stays full and cuts the write it fills up in), a file size
// limit (EFBIG) and an I/O error (EIO). A failure ends with the runtime-error
// stop, is never taken for "WORLD INSTALLED.", and no game file ends up other
// than as it was before or as the dialogue makes it.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/reliability_fixture.h"

namespace e2e {
namespace {

struct FaultCase {
  const char* name;
  bool install;
  std::vector<std::string> gameOptions;  // {ENTRY} becomes this module's entry
};

const FaultCase kCases[] = {
    {"InstallAppends",
     true,
     {"--settings-line", "X", "--settings-line", "3", "--line", "3=Other module", "--raw",
      "3=Second\r\n\x1a"}},
    {"InstallCreatesList", true, {"--no-mail", "--no-settings"}},
    {"RemovalKeepsOthers",
     false,
     {"--settings-line", "X", "--settings-line", "2", "--line", "2=First", "--raw", "2={ENTRY}\r\n",
      "--line", "2=Last"}},
    {"RemovalErasesList",
     false,
     {"--settings-line", "X", "--settings-line", "4", "--raw", "4={ENTRY}\r\n"}},
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

struct Fault {
  const char* errnoName;
  const char* times;  // failures from the chosen one on; "0": all of them
  const char* shortWrite;
};

const Fault kFaults[] = {
    {"ENOSPC", "0", "1"},  // the disk fills up and stays full
    {"EFBIG", "1", "0"},
    {"EIO", "1", "0"},
};

const char* const kKinds[] = {"write",    "close",    "rename", "create", "sync",
                              "datasync", "truncate", "unlink", "mkdir"};

class DiskFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    std::vector<std::string> options;
    for (std::string option : GetParam().gameOptions) {
      if (std::size_t at = option.find("{ENTRY}"); at != std::string::npos) {
        option.replace(at, 7, game_.Entry());
      }
      options.push_back(option);
    }
    ASSERT_TRUE(game_.Make(options));
    keys_ = GetParam().install ? game_.InstallKeys() : game_.RemovalKeys();
    before_ = game_.Files();
    std::string countsPath = game_.Root() + "/ops";
    ScriptedRun clean = game_.Run(keys_, {{"KORVACFG_TEST_COUNT_OPS", countsPath}});
    ASSERT_EQ(clean.code, 0) << DescribeRun(clean);
    counts_ = ReadOpCounts(countsPath);
    std::remove(countsPath.c_str());
    after_ = game_.Files();
  }

  static std::optional<std::string> Value(const FileSet& set, const std::string& path) {
    auto it = set.find(path);
    if (it == set.end()) return std::nullopt;
    return it->second;
  }

  // A list whose failed append could be undone only in part: the disk that
  // stays full refused even the write that puts back the ^Z the append began
  // on, so the list was cut there. Its text reads as before, to the byte; only
  // the end mark and what lay behind it are gone.
  bool OldTextWithoutItsEndMark(const std::string& path, const std::string& now) const {
    if (!GetParam().install || path.find("MAIL") == std::string::npos) return false;
    std::optional<std::string> old = Value(before_, path);
    return old && old->find('\x1a') != std::string::npos &&
           now == old->substr(0, old->find('\x1a'));
  }

  // Every game file before or after; the scratch files and the error log may
  // be anything.
  bool FilesBeforeOrAfter(const FileSet& now, std::string& wrong) const {
    std::set<std::string> paths;
    for (const FileSet* set : std::initializer_list<const FileSet*>{&before_, &after_, &now}) {
      for (const auto& [path, bytes] : *set) paths.insert(path);
    }
    for (const std::string& path : paths) {
      if (IsScratchName(path) || path.ends_with("ERROR.LOG")) continue;
      std::optional<std::string> seen = Value(now, path);
      if (seen != Value(before_, path) && seen != Value(after_, path) &&
          !(seen && OldTextWithoutItsEndMark(path, *seen))) {
        wrong = path + " is " + (seen ? "\"" + *seen + "\"" : std::string("missing"));
        return false;
      }
    }
    return true;
  }

  void Inject(const char* kind, long index, const Fault& fault) {
    game_.Restore(before_);
    std::string point = std::string(kind) + " #" + std::to_string(index) + " " + fault.errnoName;
    ScriptedRun run = game_.Run(keys_, {{"KORVACFG_TEST_FAIL_KIND", kind},
                                        {"KORVACFG_TEST_FAIL_AT", std::to_string(index)},
                                        {"KORVACFG_TEST_FAIL_ERRNO", fault.errnoName},
                                        {"KORVACFG_TEST_FAIL_TIMES", fault.times},
                                        {"KORVACFG_TEST_FAIL_SHORT", fault.shortWrite}});
    FileSet now = game_.Files();
    std::string wrong;
    EXPECT_TRUE(FilesBeforeOrAfter(now, wrong)) << point << ": " << wrong << "\n"
                                                << DescribeRun(run);
    EXPECT_EQ(run.screen.find("WORLD INSTALLED."), std::string::npos) << point << "\n"
                                                                      << DescribeRun(run);
    ASSERT_TRUE(run.exited) << point << "\n" << DescribeRun(run);
    if (run.code == 0) {
      // Nothing stopped the dialogue: then it did all of its work (a fault it
      // may pass over, such as the close of a file it only read).
      std::string farewell = "Thanks for trying Mirovane Resort.";
      EXPECT_NE(run.screen.find(farewell), std::string::npos) << point << "\n" << DescribeRun(run);
      for (const auto& [path, bytes] : after_) {
        if (IsScratchName(path)) continue;
        EXPECT_EQ(Value(now, path), bytes) << point << ": " << path;
      }
      ++passedOver_;
      return;
    }
    char stop[32];
    std::snprintf(stop, sizeof stop, "Runtime error %03d at ", run.code);
    EXPECT_NE(run.screen.find(stop), std::string::npos) << point << "\n" << DescribeRun(run);
    ++stopped_;
  }

  ReliabilityGame game_;
  std::string keys_;
  FileSet before_, after_;
  std::map<std::string, long> counts_;
  int stopped_ = 0, passedOver_ = 0;
};

TEST_P(DiskFaults, EveryFailureStopsWithTheFilesWhole) {
  for (const char* kind : kKinds) {
    for (long index = 1; index <= counts_[kind]; ++index) {
      for (const Fault& fault : kFaults) {
        Inject(kind, index, fault);
        if (HasFailure()) return;
      }
    }
  }
  // Each dialogue writes, so some faults must have stopped it.
  EXPECT_GT(stopped_, 0);
  RecordProperty("stopped", stopped_);
  RecordProperty("passed_over", passedOver_);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, DiskFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// A full disk while the settings are saved, after the entry is in the list:
// the old settings stay, and the stop says so.
TEST(DiskFaultsSettings, FullDiskKeepsTheOldSettings) {
  ReliabilityGame game;
  ASSERT_TRUE(game.Make({"--settings-line", "C:\\OLD\\", "--settings-line", "5"}));
  // The install's writes: the MAIL probe's mark, the new list (created
  // whole), then the settings.
  ScriptedRun run = game.Run(game.InstallKeys(), {{"KORVACFG_TEST_FAIL_KIND", "write"},
                                                  {"KORVACFG_TEST_FAIL_AT", "3"},
                                                  {"KORVACFG_TEST_FAIL_ERRNO", "ENOSPC"},
                                                  {"KORVACFG_TEST_FAIL_TIMES", "0"}});
  EXPECT_EQ(run.code, 101) << DescribeRun(run);
  EXPECT_NE(run.screen.find("Runtime error 101 at SaveSettings."), std::string::npos)
      << DescribeRun(run);
  std::string settings, list;
  ASSERT_TRUE(ReadFileBytes(game.DoorDir() + "/KORVACFG.DAT", settings));
  EXPECT_EQ(settings, "C:\\OLD\\\r\n5\r\n");
  ASSERT_TRUE(ReadFileBytes(game.GameDir() + "/MAIL/IGM5.DAT", list));
  EXPECT_EQ(list, game.Entry() + "\r\n");
}

}  // namespace
}  // namespace e2e
