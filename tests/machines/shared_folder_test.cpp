// The game's folder shared by two machines over GlusterFS: the sharing rules,
// the waits and the stops hold across the machines as they do on one disk;
// installs from both at once leave one entry; the clients' caches, once set as
// the README says, never serve a read older than the other machine's write; a
// mount that keeps locks on one machine loses sharing; a machine cut off while
// it holds a file lets the other go on after the fixture's ping timeout.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_handles.h"
#include "tests/e2e/dialogue_fixture.h"
#include "tests/machines/machines_fixture.h"
#include "tests/support/dos_share_table.h"
#include "tests/support/dosbox_x_mark.h"
#include "tests/support/locked_range.h"

namespace machines {
namespace {

using namespace std::chrono_literals;
using e2e::HeldFile;
using e2e::ReadFileBytes;
using e2e::ScriptedRun;
using e2e::TerminalSession;
using e2e::WriteFileBytes;
using e2e::keys::kEnter;

[[maybe_unused]] ::testing::Environment* const kCluster =
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

std::string Hex(std::uint8_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", mode);
  return text;
}

int TryOpen(const std::string& path, std::uint8_t mode) {
  int handle = -1;
  int code = DosOpen(Str(path), mode, handle);
  if (code == 0) DosClose(handle);
  return code;
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_MACHINES(); }
  const Machine a_ = MachineA();
  const Machine b_ = MachineB();
};

TEST_F(SharedFolder, EveryPairOfOpenModesIsAnsweredAsOnOneDisk) {
  std::vector<std::uint8_t> modes(std::begin(share_table::kCompatibilityOpens),
                                  std::end(share_table::kCompatibilityOpens));
  modes.insert(modes.end(), std::begin(share_table::kShareModeOpens),
               std::end(share_table::kShareModeOpens));
  ASSERT_TRUE(WriteFileBytes(a_.mount + "/SHARE.DAT", "data"));
  for (const auto& [holding, opening] : {std::pair(a_, b_), std::pair(b_, a_)}) {
    for (std::uint8_t first : modes) {
      HeldFile holder(Hex(first), "30", holding.mount + "/SHARE.DAT");
      ASSERT_TRUE(holder.Held()) << Hex(first) << " on " << holding.name;
      for (std::uint8_t second : modes) {
        EXPECT_EQ(TryOpen(opening.mount + "/SHARE.DAT", second),
                  share_table::SecondOpenResult(first, second))
            << Hex(first) << " held on " << holding.name << ", " << Hex(second) << " on "
            << opening.name;
      }
      // A file held open on the other machine is neither deleted nor replaced.
      EXPECT_EQ(DosDelete(Str(opening.mount + "/SHARE.DAT")), 5);
      EXPECT_EQ(DosRename(Str(opening.mount + "/SHARE.DAT"), Str(opening.mount + "/OTHER.DAT")), 5);
    }
  }
  EXPECT_EQ(ReadAll(b_.mount + "/SHARE.DAT"), "data");
}

// GlusterFS shows every lock with pid -1, so DOSBox-X's read lock on byte
// 2^32 cannot be told from a compatibility open there and counts as one; its
// write lock is read with its meaning. A record lock of the other machine
// refuses a read as on one disk.
TEST_F(SharedFolder, DosboxXMarksAndRecordLocksAcrossMachines) {
  ASSERT_TRUE(WriteFileBytes(a_.mount + "/MARK.DAT", std::string(100, 'm')));
  struct Case {
    short type;
    std::uint8_t readAs;  // the open whose rule the mark gets
  } cases[] = {{F_RDLCK, 0x00}, {F_WRLCK, 0x31}};
  std::vector<std::uint8_t> modes(std::begin(share_table::kCompatibilityOpens),
                                  std::end(share_table::kCompatibilityOpens));
  modes.insert(modes.end(), std::begin(share_table::kShareModeOpens),
               std::end(share_table::kShareModeOpens));
  for (const Case& c : cases) {
    DosboxXMark mark(a_.mount + "/MARK.DAT", c.type);
    ASSERT_TRUE(mark.Held());
    for (std::uint8_t second : modes) {
      EXPECT_EQ(TryOpen(b_.mount + "/MARK.DAT", second),
                share_table::SecondOpenResult(c.readAs, second))
          << "lock type " << c.type << ", " << Hex(second) << " on " << b_.name;
    }
  }
  LockedRange game(a_.mount + "/MARK.DAT", 10, 5);
  ASSERT_TRUE(game.Locked());
  int handle = -1;
  ASSERT_EQ(DosOpen(Str(b_.mount + "/MARK.DAT"), 0x40, handle), 0);
  char buffer[20];
  std::uint32_t got = 0;
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, got), 5);
  EXPECT_EQ(DosRead(handle, buffer, 10, got), 0);  // the bytes before the record
  DosClose(handle);
}

// KORVACFG on machine B at the planet screen of its install dialogue.
void ToPlanetScreen(TerminalSession& term, const SharedGame& game, const Machine& m,
                    Environment environment = {}) {
  ASSERT_TRUE(game.Start(term, m, environment)) << term.Describe();
  term.SendKeys("i");
  ASSERT_TRUE(term.WaitForText("Directory :")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
  term.SendKeys(game.GameDirDos());
  term.SendKeys(kEnter);
  ASSERT_TRUE(term.WaitForText("Install to planet #")) << term.Describe();
  ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
}

TEST_F(SharedFolder, InstallOnOneMachineWaitsWhileTheOtherWritesThePlanetFile) {
  SharedGame game("WAIT");
  ASSERT_TRUE(game.Make({}));
  TerminalSession term;
  ToPlanetScreen(term, game, b_);
  HeldFile node("0x42", "2", game.GameDir(a_) + "/PLANETS.DAT");  // as the game writes it
  ASSERT_TRUE(node.Held());
  const auto start = std::chrono::steady_clock::now();
  term.SendKeys("y");
  term.Pump(1000ms);
  EXPECT_FALSE(e2e::FileExists(game.List(a_, 1))) << term.Describe();
  ASSERT_TRUE(term.WaitForText("WORLD INSTALLED.")) << term.Describe();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(ReadAll(game.List(a_, 1)), game.Entry() + "\r\n");
}

TEST_F(SharedFolder, InstallOnOneMachineStopsWhenTheOtherWritesThePlanetFileTooLong) {
  SharedGame game("STOP");
  ASSERT_TRUE(game.Make({}));
  TerminalSession term;
  ToPlanetScreen(term, game, b_, {{"KORVACFG_TEST_CLOCK", "virtual"}});
  HeldFile node("0x42", "60", game.GameDir(a_) + "/PLANETS.DAT");
  ASSERT_TRUE(node.Held());
  term.SendKeys("y");
  ASSERT_TRUE(term.WaitForExit()) << term.Describe();
  EXPECT_EQ(term.Exit().code, 103);
  EXPECT_NE(term.ScreenText().find("Runtime error 103 at ReadPlanetRecord."), std::string::npos)
      << term.Describe();
  EXPECT_FALSE(e2e::FileExists(game.List(a_, 1)));
}

// A game file held open by another program while KORVACFG runs: the outcome
// with the holder on machine A and KORVACFG on machine B must be the outcome
// with both on one disk, screen, exit code and files.
struct HeldCase {
  const char* name;
  std::vector<std::string> gameOptions;
  const char* held;  // under the game directory
  const char* mode;
  bool removal;
};

const HeldCase kHeldCases[] = {
    {"ListHeldDenyAll", {"--line", "1=Other module"}, "MAIL/IGM1.DAT", "0x10", false},
    {"ListHeldDenyRead", {"--line", "1=Other module"}, "MAIL/IGM1.DAT", "0x30", false},
    {"RemovalWhileAReaderDeniesNone",
     {"--line", "1=Other module", "--line", "1=`!M`3irovane `!R`3esort|C:\\X\\KORVA.EXE *"},
     "MAIL/IGM1.DAT",
     "0x40",
     true},
    {"RemovalWhileACompatibleReaderHoldsIt",
     {"--line", "1=Other module", "--line", "1=`!M`3irovane `!R`3esort|C:\\X\\KORVA.EXE *"},
     "MAIL/IGM1.DAT",
     "0x00",
     true},
};

struct Outcome {
  ScriptedRun run;
  std::string list;
};

Outcome RunWhileHeld(const HeldCase& held, const Machine& holding, const Machine& running) {
  SharedGame game(held.name);
  Outcome outcome;
  EXPECT_TRUE(game.Make(held.gameOptions, holding));
  HeldFile holder(held.mode, "30", game.GameDir(holding) + "/" + held.held);
  EXPECT_TRUE(holder.Held()) << held.name;
  outcome.run = game.Run(running, held.removal ? game.RemovalKeys() : game.InstallKeys());
  outcome.list = ReadAll(game.List(running, 1));
  return outcome;
}

TEST_F(SharedFolder, AFileHeldOnTheOtherMachineStopsKorvacfgAsOnOneDisk) {
  e2e::ScratchDir local;
  const Machine disk{"the local disk", local.Path()};
  for (const HeldCase& held : kHeldCases) {
    Outcome oneDisk = RunWhileHeld(held, disk, disk);
    Outcome across = RunWhileHeld(held, a_, b_);
    EXPECT_FALSE(across.run.hung) << held.name;
    EXPECT_EQ(across.run.code, oneDisk.run.code) << held.name << "\n"
                                                 << e2e::DescribeRun(across.run);
    EXPECT_EQ(across.run.screen, oneDisk.run.screen) << held.name;
    EXPECT_EQ(across.list, oneDisk.list) << held.name;
    // The holder made a difference: KORVACFG did not simply go through.
    EXPECT_EQ(oneDisk.run.screen.find("WORLD INSTALLED."), std::string::npos) << held.name;
    EXPECT_EQ(oneDisk.run.screen.find("Found a copy"), std::string::npos) << held.name;
  }
}

TEST_F(SharedFolder, InstallsAtOnceFromBothMachinesLeaveOneEntry) {
  SharedGame game("MANY");
  ASSERT_TRUE(game.Make({"--line", "1=Other module"}));
  constexpr int kPerMachine = 3;
  std::vector<ScriptedRun> runs(2 * kPerMachine);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kPerMachine; ++i) {
    const Machine& m = i % 2 == 0 ? a_ : b_;
    threads.emplace_back([&, i] {
      // The keys end at the closing pause, which keeps the outcome on the screen.
      runs[i] = game.Run(m, "i" + game.GameDirDos() + "\ry", {{"KORVACFG_TEST_CLOCK", "real"}});
    });
  }
  for (std::thread& thread : threads) thread.join();
  int installed = 0;
  for (const ScriptedRun& run : runs) {
    EXPECT_EQ(run.code, 255) << e2e::DescribeRun(run);  // the end of input at the pause
    bool done = run.screen.find("WORLD INSTALLED.") != std::string::npos;
    bool refused = run.screen.find("already installed") != std::string::npos;
    EXPECT_TRUE(done || refused) << e2e::DescribeRun(run);
    installed += done;
  }
  EXPECT_EQ(installed, 1);
  const std::string list = ReadAll(game.List(b_, 1));
  EXPECT_EQ(list, "Other module\r\n" + game.Entry() + "\r\n");
}

TEST_F(SharedFolder, KorvacfgStartedManyTimesAtOnceFromOneDoorFolderReachesTheMenu) {
  SharedGame game("START");
  ASSERT_TRUE(game.Make({"--settings-line", "C:\\START\\GAME\\", "--settings-line", "1"}));
  constexpr int kPerMachine = 20;
  std::vector<std::unique_ptr<TerminalSession>> terms;
  for (int i = 0; i < 2 * kPerMachine; ++i) {
    const Machine& m = i % 2 == 0 ? a_ : b_;
    auto term = std::make_unique<TerminalSession>();
    e2e::StartOptions options;
    options.program = game.DoorDir(m) + "/korvacfg";
    options.workingDirectory = game.DoorDir(m);
    options.environment = m.Drives();
    ASSERT_TRUE(term->Start(options)) << term->LastError();
    terms.push_back(std::move(term));
  }
  // Each one has read the saved settings: the install offers the saved game.
  for (auto& term : terms) {
    EXPECT_TRUE(term->WaitForText("Your choice")) << term->Describe();
    term->SendKeys("i");
  }
  for (auto& term : terms) {
    if (!term->WaitForText("Directory :") || !term->WaitUntilReady()) continue;
    EXPECT_NE(term->ScreenText().find("Directory : C:\\START\\GAME\\"), std::string::npos)
        << term->Describe();
  }
}

// One line of `korvacfg check`: level, item, detail.
struct CheckLine {
  std::string level;
  std::string detail;
};

// `korvacfg check` run in the game's door folder on machine m: its lines by item.
std::map<std::string, CheckLine> RunCheck(const SharedGame& game, const Machine& m) {
  std::string output;
  e2e::RunProgram({"/usr/bin/env", "-C", game.DoorDir(m), "KORVACFG_DRIVES=C=" + m.mount,
                   game.DoorDir(m) + "/korvacfg", "check", "--game", game.GameDirDos()},
                  &output);
  std::map<std::string, CheckLine> lines;
  std::istringstream text(output);
  std::string line;
  while (std::getline(text, line)) {
    auto first = line.find('\t');
    auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    lines[line.substr(first + 1, second - first - 1)] = {line.substr(0, first),
                                                         line.substr(second + 1)};
  }
  return lines;
}

std::string Describe(const std::map<std::string, CheckLine>& lines) {
  std::string text;
  for (const auto& [item, line] : lines)
    text += line.level + "\t" + item + "\t" + line.detail + "\n";
  return text;
}

// Appends through `writer`, then reads through `reader` after a lock, as
// KORVACFG reads a list that another machine has just written: the number of
// reads that did not see the last write.
int StaleReads(const std::string& writer, const std::string& reader, int tries) {
  const std::string name = "/STALE.DAT";
  WriteFileBytes(writer + name, "");
  auto read = [&] {
    std::string bytes;
    int handle = -1;
    if (DosOpen(Str(reader + name), kAccessRead | kShareDenyNone, handle) != 0) return bytes;
    char buffer[512];
    std::uint32_t got = 0;
    while (DosRead(handle, buffer, sizeof buffer, got) == 0 && got > 0) bytes.append(buffer, got);
    DosClose(handle);
    return bytes;
  };
  std::string written;
  int stale = 0;
  for (int i = 0; i < tries; ++i) {
    read();  // the reader has seen the file before, as an install has
    std::string line = "Module " + std::to_string(i) + "\r\n";
    int handle = -1;
    std::uint32_t end = 0;
    EXPECT_EQ(DosOpen(Str(writer + name), kAccessReadWrite, handle), 0);
    DosSeek(handle, 0, kSeekFromEnd, end);
    EXPECT_EQ(DosWrite(handle, line.data(), line.size()), 0);
    DosClose(handle);
    written += line;
    stale += read() != written;
  }
  return stale;
}

TEST_F(SharedFolder, WithGlusterDefaultsAReadAfterALockMayMissTheOtherMachinesWrite) {
  const std::string plainA = TheCluster().Value("PLAIN_A");
  const std::string plainB = TheCluster().Value("PLAIN_B");
  const int stale = StaleReads(plainA, plainB, 10);
  std::printf("with GlusterFS's defaults, %d of 10 reads missed the other machine's write\n",
              stale);
  EXPECT_GT(stale, 0);
}

TEST_F(SharedFolder, WithTheReadmesOptionsAReadAfterALockSeesTheLastWrite) {
  EXPECT_EQ(StaleReads(a_.mount, b_.mount, 25), 0);
  EXPECT_EQ(StaleReads(b_.mount, a_.mount, 25), 0);
}

// What a client can see of the cache options: its own command line. The
// volume's options are set on the server.
TEST_F(SharedFolder, CheckSaysWhetherTheClientsCacheOptionsAreInForce) {
  const Machine tuned = b_;
  const Machine plain{"B, defaults", TheCluster().Value("PLAIN_B")};
  SharedGame game("CHECK");
  for (const Machine& m : {tuned, plain}) {
    ASSERT_TRUE(game.Make({}, m));
    ASSERT_TRUE(WriteFileBytes(game.DoorDir(m) + "/KORVA.EXE", "MZ"));
  }
  auto onTuned = RunCheck(game, tuned);
  auto onPlain = RunCheck(game, plain);
  for (const auto& lines : {onTuned, onPlain}) {
    ASSERT_EQ(lines.count("file system"), 1u) << Describe(lines);
    EXPECT_EQ(lines.at("file system").level, "ok") << Describe(lines);  // locks reach every client
    EXPECT_NE(lines.at("file system").detail.find("fuse.glusterfs"), std::string::npos);
    EXPECT_EQ(lines.at("sharing locks").level, "ok") << Describe(lines);
  }
  ASSERT_EQ(onTuned.count("gluster client"), 1u) << Describe(onTuned);
  EXPECT_EQ(onTuned.at("gluster client").level, "ok") << Describe(onTuned);
  ASSERT_EQ(onPlain.count("gluster client"), 1u) << Describe(onPlain);
  EXPECT_EQ(onPlain.at("gluster client").level, "warning") << Describe(onPlain);
  EXPECT_NE(onPlain.at("gluster client").detail.find("attribute-timeout=0"), std::string::npos);
  // The volume's cache shows in the client's graph: the defaults warn, the
  // documented options pass.
  ASSERT_EQ(onPlain.count("gluster volume"), 1u) << Describe(onPlain);
  EXPECT_EQ(onPlain.at("gluster volume").level, "warning") << Describe(onPlain);
  EXPECT_NE(onPlain.at("gluster volume").detail.find("md-cache"), std::string::npos)
      << Describe(onPlain);
  ASSERT_EQ(onTuned.count("gluster volume"), 1u) << Describe(onTuned);
  EXPECT_EQ(onTuned.at("gluster volume").level, "ok") << Describe(onTuned);
}

TEST_F(SharedFolder, AMountThatKeepsLocksOnOneMachineLosesSharing) {
  const std::string localA = TheCluster().Value("LOCAL_A");
  const std::string localB = TheCluster().Value("LOCAL_B");
  ASSERT_TRUE(WriteFileBytes(localA + "/PLANETS.DAT", "data"));
  HeldFile node("0x12", "30", localA + "/PLANETS.DAT");
  ASSERT_TRUE(node.Held());
  EXPECT_EQ(TryOpen(localA + "/PLANETS.DAT", 0x40), 5);  // the same machine sees the holder
  EXPECT_EQ(TryOpen(localB + "/PLANETS.DAT", 0x40), 0);  // the other one does not

  // korvacfg check on such a mount warns that the locks stay on one machine.
  const Machine local{"B, bindfs", localB};
  SharedGame game("CHECK");
  ASSERT_TRUE(game.Make({}, local));
  ASSERT_TRUE(WriteFileBytes(game.DoorDir(local) + "/KORVA.EXE", "MZ"));
  auto lines = RunCheck(game, local);
  ASSERT_EQ(lines.count("file system"), 1u) << Describe(lines);
  EXPECT_EQ(lines.at("file system").level, "warning") << Describe(lines);
  EXPECT_NE(lines.at("file system").detail.find("keeps POSIX locks to itself"), std::string::npos)
      << Describe(lines);
}

// Last: it takes a machine off the network for a while.
TEST_F(SharedFolder, AMachineCutOffWhileHoldingTheListLetsTheOtherGoOnAfterThePingTimeout) {
  SharedGame game("CUT");
  ASSERT_TRUE(game.Make({"--line", "1=Other module"}));
  const std::string onB = game.List(b_, 1);
  auto node = std::make_unique<HeldFile>("0x12", "120", game.List(a_, 1));
  ASSERT_TRUE(node->Held());
  ASSERT_EQ(RunFixture({"link", TheCluster().stateDir, "a", "down"}), 0);
  const auto cut = std::chrono::steady_clock::now();
  EXPECT_EQ(TryOpen(onB, 0x40), 5);  // the lock outlives the link for a while
  const int pingTimeout = std::stoi(TheCluster().Value("PING_TIMEOUT"));
  const auto limit = std::chrono::seconds(pingTimeout + 10);
  while (TryOpen(onB, 0x40) != 0 && std::chrono::steady_clock::now() - cut < limit) {
    std::this_thread::sleep_for(100ms);
  }
  const auto freed = std::chrono::steady_clock::now() - cut;
  std::printf("list free on machine B %.1f s after machine A was cut off (ping timeout %d s)\n",
              std::chrono::duration<double>(freed).count(), pingTimeout);
  EXPECT_LT(freed, limit);
  EXPECT_EQ(game.Run(b_, game.InstallKeys()).code, 0);
  EXPECT_EQ(EntriesIn(ReadAll(onB), game.Entry()), 1);

  // Machine A comes back, without the lock it believed it held.
  ASSERT_EQ(RunFixture({"link", TheCluster().stateDir, "a", "up"}), 0);
  node.reset();
  const auto back = std::chrono::steady_clock::now();
  while (TryOpen(game.List(a_, 1), 0x12) != 0 && std::chrono::steady_clock::now() - back < 20s) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(TryOpen(game.List(a_, 1), 0x12), 0);
}

}  // namespace
}  // namespace machines
