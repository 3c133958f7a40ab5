// The game's view of what KORVACFG writes: DOSBox, with its drives mounted as
// a drive-map example of the README describes, reads the module list at the
// game directory's DOS path and finds KORVA.EXE at the path that the entry
// names. DOSBox runs headless (SDL's dummy drivers), from a generated
// configuration whose autoexec writes its answers to a drive of their own and
// exits, under a time limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/reliability_fixture.h"
#include "tests/e2e/support/terminal_harness.h"

namespace e2e {
namespace {

struct DriveMapCase {
  const char* name;
  // DOS drive letter -> folder under the scratch folder, as the emulator
  // mounts them and KORVACFG_DRIVES maps them.
  std::vector<std::pair<char, std::string>> drives;
  std::string gameDir;  // host folder under the scratch folder
  std::string doorDir;
  std::string gameDirDos;  // as the sysop types it
  std::string entryPath;   // the path KORVACFG writes into the entry
};

// The README's layouts that DOSBox can show. (Its drive Z: is its own, so the
// layout with the Linux root on Z: is one for emulators that have it there.)
const DriveMapCase kCases[] = {
    {"OneFolderAsC",
     {{'C', "dos"}},
     "dos/VASTREL",
     "dos/DOORS/RESORT",
     "C:\\VASTREL\\",
     "C:\\DOORS\\RESORT\\KORVA.EXE"},
    {"GameOnCDoorsOnD",
     {{'C', "dos"}, {'D', "doors"}},
     "dos/VASTREL",
     "doors/RESORT",
     "C:\\VASTREL\\",
     "D:\\RESORT\\KORVA.EXE"},
};

void PrintTo(const DriveMapCase& layout, std::ostream* out) {
  *out << layout.name;
}

bool HaveDosbox() {
  return access("/usr/bin/dosbox", X_OK) == 0;
}

// The part of the module entry between the bar and " *": the program's path.
std::string EntryPath(const std::string& list) {
  for (const std::string& line : SplitLines(list)) {
    if (line.rfind(std::string(kModuleMarker) + "|", 0) != 0) continue;
    std::string path = line.substr(kModuleMarker.size() + 1);
    if (path.size() > 2 && path.compare(path.size() - 2, 2, " *") == 0) {
      path.resize(path.size() - 2);
    }
    return path;
  }
  return "";
}

class EmulatorView : public ::testing::TestWithParam<DriveMapCase> {
 protected:
  std::string Host(const std::string& relative) const { return scratch_ / relative; }

  // Runs DOSBox with the case's drives, E: for its answers, and `commands`.
  std::string RunDosbox(const DriveMapCase& layout, const std::vector<std::string>& commands) {
    std::filesystem::create_directories(Host("out"));
    std::string config =
        "[sdl]\nfullscreen=false\noutput=surface\n"
        "[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
        "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
        "[autoexec]\n";
    for (const auto& [letter, folder] : layout.drives) {
      config += std::string("mount ") + letter + " " + Host(folder) + "\n";
    }
    config += "mount e " + Host("out") + "\n";
    for (const std::string& command : commands) config += command + "\n";
    config += "exit\n";
    EXPECT_TRUE(WriteFileBytes(Host("dosbox.conf"), config));
    std::string output;
    int code = RunProgram({"/usr/bin/env", "HOME=" + scratch_.Path(), "SDL_VIDEODRIVER=dummy",
                           "SDL_AUDIODRIVER=dummy", "/usr/bin/timeout", "30", "/usr/bin/dosbox",
                           "-conf", Host("dosbox.conf")},
                          &output);
    EXPECT_EQ(code, 0) << "dosbox (124: timed out):\n" << output;
    return output;
  }

  std::string Answer(const std::string& name) const {
    std::string bytes;
    ReadFileBytes(Host("out/" + name), bytes);
    return bytes;
  }

  ScratchDir scratch_;
};

TEST_P(EmulatorView, TheGameFindsTheEntryAndTheModuleWhereKorvacfgSaysTheyAre) {
  if (!HaveDosbox()) GTEST_SKIP() << "DOSBox (/usr/bin/dosbox) is missing: see tools/run_tests.sh";
  const DriveMapCase& layout = GetParam();
  std::string made;
  ASSERT_EQ(RunProgram({MakeDemoGamePath(), "--game", Host(layout.gameDir), "--door",
                        Host(layout.doorDir), "--korvacfg", KorvacfgPath(), "--no-settings"},
                       &made),
            0)
      << made;
  ASSERT_TRUE(WriteFileBytes(Host(layout.doorDir + "/KORVA.EXE"), "MZ"));
  std::string drives;
  for (const auto& [letter, folder] : layout.drives) {
    drives += (drives.empty() ? "" : ";") + std::string(1, letter) + "=" + Host(folder);
  }
  ScriptedRun run = RunScripted(Host(layout.doorDir) + "/korvacfg", Host(layout.doorDir),
                                "i" + layout.gameDirDos + "\ry q", {{"KORVACFG_DRIVES", drives}});
  ASSERT_EQ(run.code, 0) << DescribeRun(run);
  std::string list;
  ASSERT_TRUE(ReadFileBytes(Host(layout.gameDir + "/MAIL/IGM1.DAT"), list)) << DescribeRun(run);
  const std::string entryPath = EntryPath(list);
  EXPECT_EQ(entryPath, layout.entryPath) << list;

  // Only the true answers are written: DOSBox makes an IF line's output file
  // whatever the condition.
  const std::string listDos = layout.gameDirDos + "MAIL\\IGM1.DAT";
  RunDosbox(layout, {"if exist " + listDos + " copy " + listDos + " E:\\LIST.TXT",
                     "if exist " + entryPath + " echo found> E:\\FOUND.TXT",
                     "if exist " + layout.gameDirDos + "KORVA.EXE echo found> E:\\NONE.TXT"});
  EXPECT_EQ(Answer("LIST.TXT"), list);
  EXPECT_EQ(Answer("FOUND.TXT"), "found\r\n") << "KORVA.EXE not at " << entryPath;
  EXPECT_EQ(Answer("NONE.TXT"), "");  // the module is not in the game's folder
}

INSTANTIATE_TEST_SUITE_P(ReadmeLayouts, EmulatorView, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DriveMapCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
