// Two machines that share the game's folder over GlusterFS, brought up once
// per test program by tests/machines/gluster_fixture.sh and ended when it
// ends (a guard process ends it too when the program is killed).
//
// The machines' GlusterFS clients run in network namespaces of their own;
// their mounts are seen from here, so a program "on machine A" is a program
// that works through machine A's mount, with drive C: mapped to it as a sysop
// of that machine would map it. Both machines see the same game as
// C:\<test>\GAME and the door folder as C:\<test>\RESORT, and write the same
// module entry.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/reliability_fixture.h"
#include "tests/e2e/support/terminal_harness.h"
#include "tests/e2e/support/test_game.h"

namespace machines {

using e2e::Environment;

inline std::string FixtureScript() {
  return std::string(KORVACFG_SOURCE_DIR) + "/tests/machines/gluster_fixture.sh";
}

// The fixture's exit code for a host that lacks FUSE, namespaces or a program.
inline constexpr int kMissingPrerequisite = 77;

struct Cluster {
  enum class State { kDown, kUp, kMissing, kFailed };
  State state = State::kDown;
  std::string reason;  // why it is not up: the fixture's output
  std::string stateDir;
  std::map<std::string, std::string> values;  // what the fixture printed: A=..., B=...
  std::string Value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? "" : it->second;
  }
};

inline Cluster& TheCluster() {
  static Cluster cluster;
  return cluster;
}

inline int RunFixture(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::vector<std::string> argv = {"/bin/bash", FixtureScript()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return e2e::RunProgram(argv, output);
}

// Brings the machines up before the first test and ends them after the last.
class ClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Cluster& cluster = TheCluster();
    RunFixture({"sweep"});  // what runs killed before their end left behind
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/kvg-" +
                          std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      cluster.state = Cluster::State::kFailed;
      cluster.reason = "cannot make a state folder";
      return;
    }
    cluster.stateDir = pattern;
    std::string output;
    int code = RunFixture({"up", cluster.stateDir, std::to_string(getpid())}, &output);
    if (code != 0) {
      cluster.state =
          code == kMissingPrerequisite ? Cluster::State::kMissing : Cluster::State::kFailed;
      cluster.reason = output;
      return;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      auto equals = line.find('=');
      if (equals != std::string::npos)
        cluster.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    cluster.state = Cluster::State::kUp;
  }

  void TearDown() override {
    Cluster& cluster = TheCluster();
    if (cluster.state == Cluster::State::kUp) RunFixture({"down", cluster.stateDir});
    std::error_code ignored;
    if (!cluster.stateDir.empty()) std::filesystem::remove_all(cluster.stateDir, ignored);
    cluster.state = Cluster::State::kDown;
  }
};

// Skips the test where the host cannot run the machines, fails it where they
// should have come up and did not.
#define REQUIRE_MACHINES()                                                 \
  do {                                                                     \
    const ::machines::Cluster& cluster_ = ::machines::TheCluster();        \
    if (cluster_.state == ::machines::Cluster::State::kMissing)            \
      GTEST_SKIP() << "cannot run two machines here: " << cluster_.reason; \
    ASSERT_EQ(cluster_.state, ::machines::Cluster::State::kUp)             \
        << "the machines did not come up:\n"                               \
        << cluster_.reason;                                                \
  } while (0)

// One machine's view of the shared folder.
struct Machine {
  std::string name;   // "A" or "B"
  std::string mount;  // its mount of the shared volume

  Environment Drives() const { return {{"KORVACFG_DRIVES", "C=" + mount}}; }
};

inline Machine MachineA() {
  return {"A", TheCluster().Value("A")};
}
inline Machine MachineB() {
  return {"B", TheCluster().Value("B")};
}

// A game and its door folder in a folder of their own on the shared volume
// (made through machine A), or on a local disk to compare with.
class SharedGame {
 public:
  explicit SharedGame(const std::string& folder) : folder_(folder) {}

  bool Make(const std::vector<std::string>& options, const Machine& a = MachineA(),
            std::string* output = nullptr) const {
    std::filesystem::remove_all(a.mount + "/" + folder_);
    std::vector<std::string> argv = {
        e2e::MakeDemoGamePath(), "--game", GameDir(a), "--door", DoorDir(a), "--korvacfg",
        e2e::KorvacfgPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    return e2e::RunProgram(argv, output) == 0;
  }

  std::string GameDir(const Machine& m) const { return m.mount + "/" + folder_ + "/GAME"; }
  std::string DoorDir(const Machine& m) const { return m.mount + "/" + folder_ + "/RESORT"; }
  std::string List(const Machine& m, int planet) const {
    return GameDir(m) + "/MAIL/IGM" + std::to_string(planet) + ".DAT";
  }
  // As both machines type it and write it, drive C: being their mount.
  std::string GameDirDos() const { return "C:\\" + folder_ + "\\GAME"; }
  std::string Entry() const {
    return std::string(e2e::kModuleMarker) + "|C:\\" + folder_ + "\\RESORT\\KORVA.EXE *";
  }

  std::string InstallKeys() const { return "i" + GameDirDos() + "\ry q"; }
  std::string RemovalKeys() const { return "u" + GameDirDos() + "\r\r q"; }

  // KORVACFG run on machine m from the shared door folder, keys on a pipe.
  e2e::ScriptedRun Run(const Machine& m, const std::string& keys, Environment extra = {}) const {
    Environment environment = m.Drives();
    environment.insert(environment.end(), extra.begin(), extra.end());
    return e2e::RunScripted(DoorDir(m) + "/korvacfg", DoorDir(m), keys, environment);
  }

  // Under the terminal harness on machine m, at the main menu.
  bool Start(e2e::TerminalSession& term, const Machine& m, Environment extra = {}) const {
    e2e::StartOptions options;
    options.program = DoorDir(m) + "/korvacfg";
    options.workingDirectory = DoorDir(m);
    options.environment = m.Drives();
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    return term.Start(options) && term.WaitForText("Your choice") && term.WaitUntilReady();
  }

 private:
  std::string folder_;
};

// The module entries among a list's lines.
inline int EntriesIn(const std::string& bytes, const std::string& entry) {
  int count = 0;
  for (const std::string& line : e2e::SplitLines(bytes)) count += line == entry;
  return count;
}

}  // namespace machines
