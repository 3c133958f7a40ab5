// korvacfg check, verdict by verdict: each ok, warning and error line that a
// sysop can meet, from game folders made for it, through the real binary.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"
#include "tests/support/test_account.h"

namespace e2e {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Adds to the dialogue fixture a run of the real binary's check command. The dialogue itself is
// not started here: each test shapes a game folder, calls Check() and reads the exit code and the
// lines it printed.
class CheckTest : public DialogueTest {
 protected:
  // Runs check from the door folder on `gameDir`, or on the fixture's own game folder when that is
  // empty. Each caller's variables come first and the virtual test clock is added after them, so
  // no test has to ask for it.
  CommandResult Check(Environment environment = {}, const std::string& gameDir = "") {
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = {"check", "--game", gameDir.empty() ? GameDir() : gameDir};
    options.workingDirectory = DoorDir();
    options.environment = std::move(environment);
    options.environment.emplace_back("KORVACFG_TEST_CLOCK", "virtual");
    return RunCommand(options);
  }

  // Two bytes are enough for check to report the door folder as holding KORVA.EXE. The ASSERT
  // leaves only this helper when the write fails; the calling test runs on with a recorded
  // failure.
  void PutKorvaExe() { ASSERT_TRUE(WriteFileBytes(DoorDir() + "/KORVA.EXE", "MZ")); }
};

// The line of `item` in check's output without its item column
// ("LEVEL<TAB>DETAIL"), or "<none>".
std::string Verdict(const std::string& out, const std::string& item) {
  // A line has the form LEVEL, tab, item, tab, detail. The walk goes line by line and returns the
  // first whose second column is `item`, so a later line for the same item would go unseen.
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    // A last line without a line feed still counts: it ends at the end of the text, and `at` then
    // moves past the size, which ends the loop.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    std::size_t tab = line.find('\t');
    // The tab after the item takes part in the comparison, so an item that merely starts with the
    // same letters does not match.
    if (tab != std::string::npos && line.compare(tab + 1, item.size() + 1, item + "\t") == 0) {
      // The 2 covers the tabs on both sides of the item. For "ok<TAB>MAIL<TAB>x" the first tab is
      // at 2 and the detail starts at 2 + 4 + 2 = 8.
      return line.substr(0, tab) + "\t" + line.substr(tab + item.size() + 2);
    }
    at = end + 1;
  }
  return "<none>";
}

// One row of the planet file table: how the game is made, and the verdict and exit code that must
// follow.
struct PlanetFileCase {
  const char* what;
  std::vector<std::string> game;  // make_demo_game's options
  std::string verdict;            // LEVEL<TAB>DETAIL, whole or its start
  // Check's exit code. In these rows it follows the level: 0 with ok, 1 with a warning, 2 with an
  // error.
  int status;
};

// Every verdict on PLANETS.DAT: the planets counted whole, the deleted ones
// counted from their flag, and each file that install and uninstall would stop
// on named as such.
TEST_F(CheckTest, PlanetFileVerdicts) {
  // The sizes follow from the 2269-byte record: three planets and a tail of 5 make 3 * 2269 + 5 =
  // 6812 bytes. In the second row planet 1 also gets a flag value, yet only the three planets
  // named by --deleted are counted. 101 planets are whole records, so that file earns a warning
  // and no error.
  const std::vector<PlanetFileCase> cases = {
      {"three planets",
       {"--planets", "3"},
       "ok\t3 planets (1 Earth, 2 Marisol, 3 Verdance), 0 deleted",
       0},
      {"deleted planets",
       {"--planets", "6", "--deleted", "2", "--deleted", "5", "--deleted", "6", "--flags", "1=20"},
       "ok\t6 planets (1 Earth, 2 Marisol, 3 Verdance, ...), 3 deleted",
       0},
      {"more planets than can be chosen",
       {"--planets", "101", "--deleted", "101"},
       "warning\t101 planets (1 Earth, 2 Marisol, 3 Verdance, ...), 1 deleted; "
       "only planets 1 to 100 can be chosen",
       1},
      {"missing", {"--no-planets"}, "error\tno PLANETS.DAT in ", 2},
      {"empty",
       {"--planets", "0"},
       "error\tPLANETS.DAT holds 0 bytes, not a whole number of 2269-byte records: "
       "install and uninstall stop reading it",
       2},
      {"shorter than a record",
       {"--planets", "0", "--tail", "100"},
       "error\tPLANETS.DAT holds 100 bytes",
       2},
      {"a partial record at its end",
       {"--planets", "3", "--tail", "5"},
       "error\tPLANETS.DAT holds 6812 bytes, not a whole number",
       2},
  };
  for (const PlanetFileCase& row : cases) {
    std::vector<std::string> options = row.game;
    options.insert(options.end(), {"--no-settings"});
    MakeGame(options);
    PutKorvaExe();
    CommandResult result = Check();
    // The trace is set before the expectations, so that a failure in the shared loop names its row
    // and shows what check printed.
    SCOPED_TRACE(std::string(row.what) + "\n" + result.Describe());
    // rfind with position 0 can match only at the start, so this is a prefix test: a row may leave
    // out what varies, such as the folder after "no PLANETS.DAT in ".
    EXPECT_EQ(Verdict(result.out, "planet file").rfind(row.verdict, 0), 0u);
    EXPECT_EQ(result.code, row.status);
    // The rows share one fixture, so the file goes before the next game is made: the "missing" row
    // makes none and must not find that of the row before it.
    std::remove((GameDir() + "/PLANETS.DAT").c_str());
  }
}

// The file itself is whole here and the failure comes from the test variables. Taking away its
// permission bits would not do, as root reads past them. The number after "DOS error " is left
// open.
TEST_F(CheckTest, PlanetFileThatCannotBeReadIsAnError) {
  MakeGame({"--planets", "3", "--no-settings"});
  PutKorvaExe();
  CommandResult result = Check({{"KORVACFG_TEST_FAIL_KIND", "read"},
                                {"KORVACFG_TEST_FAIL_AT", "1"},
                                {"KORVACFG_TEST_FAIL_TIMES", "0"}});
  EXPECT_EQ(result.code, 2) << result.Describe();
  EXPECT_EQ(
      Verdict(result.out, "planet file").rfind("error\tPLANETS.DAT cannot be read: DOS error ", 0),
      0u)
      << result.Describe();
}

// Two states of the same path, in this order: first nothing at MAIL, which is a warning because a
// later install can still make the folder, then an ordinary file there, which is an error.
TEST_F(CheckTest, MailFolderThatIsMissingOrNoFolder) {
  MakeGame({"--planets", "3", "--no-mail", "--no-settings"});
  PutKorvaExe();
  CommandResult missing = Check();
  EXPECT_EQ(missing.code, 1) << missing.Describe();
  EXPECT_NE(Verdict(missing.out, "MAIL").find("warning\t"), std::string::npos);
  EXPECT_NE(
      Verdict(missing.out, "MAIL").find("is not there; the first install or uninstall creates it"),
      std::string::npos)
      << missing.Describe();
  // A check must leave the game as it found it. The next step relies on this too: a file could not
  // be written at MAIL if a folder stood there.
  EXPECT_FALSE(FileExists(GameDir() + "/MAIL")) << "check makes no MAIL folder";

  ASSERT_TRUE(WriteFileBytes(GameDir() + "/MAIL", "not a folder"));
  CommandResult file = Check();
  EXPECT_EQ(file.code, 2) << file.Describe();
  EXPECT_NE(Verdict(file.out, "MAIL").find("error\t"), std::string::npos) << file.Describe();
  EXPECT_NE(Verdict(file.out, "MAIL").find("is not a folder"), std::string::npos)
      << file.Describe();
}

// A MAIL folder in which this account can make no file, as on a disk mounted
// read-only.
TEST_F(CheckTest, MailFolderInWhichNothingCanBeMade) {
  // MAIL does exist in this game; only the making of files is refused, with the error of a
  // read-only file system. So the verdict has to come from an attempt to create, not from the
  // folder being there.
  MakeGame({"--planets", "3", "--no-settings"});
  PutKorvaExe();
  CommandResult result = Check({{"KORVACFG_TEST_FAIL_KIND", "create"},
                                {"KORVACFG_TEST_FAIL_AT", "1"},
                                {"KORVACFG_TEST_FAIL_TIMES", "0"},
                                {"KORVACFG_TEST_FAIL_ERRNO", "EROFS"}});
  EXPECT_EQ(result.code, 2) << result.Describe();
  EXPECT_NE(Verdict(result.out, "MAIL").find("error\t"), std::string::npos) << result.Describe();
  EXPECT_NE(Verdict(result.out, "MAIL").find("this account cannot create files in it"),
            std::string::npos)
      << result.Describe();
}

// A group of the test's own, removed again at its end.
class TestGroup {
 public:
  explicit TestGroup(const std::string& name) : name_(name) {
    // Making a group needs root. Without it the object stays empty, Made() says so, and the
    // destructor has nothing to remove.
    if (geteuid() != 0) return;
    Run("groupadd " + name_);
    // The gid is known only from the group database, so the lookup decides whether there is a
    // group. Its result lies in storage that a later lookup may overwrite, hence the copy of the
    // gid at once.
    const group* made = getgrnam(name_.c_str());
    if (made == nullptr) return;
    gid_ = made->gr_gid;
    made_ = true;
  }
  ~TestGroup() {
    if (made_) Run("groupdel " + name_);
  }
  // The object owns the system's group: a copy would run groupdel a second time for the same name.
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;
  bool Made() const { return made_; }
  gid_t Gid() const { return gid_; }
  bool Add(const std::string& account) const {
    // With -a the group is added to those the account has; -G alone would replace its list of
    // supplementary groups.
    return Run("usermod -a -G " + name_ + " " + account);
  }

 private:
  // True only when the command ran and exited with 0. The text goes through the shell as it
  // stands, so group and account names must be plain words.
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string name_;
  bool made_ = false;
  gid_t gid_ = 0;
};

// The owners and groups are named by role, because the table cannot hold numbers: the account's
// uid and both gids exist only once the test has made them.
enum class MailOwner { kGameOwner, kRoot };
enum class MailGroup { kGameOwners, kTheirOtherGroup, kRoot };

struct MailCase {
  const char* what;
  MailOwner owner;
  MailGroup group;
  mode_t mode;
  bool writable;  // by the game folder's owner
};

// The game folder belongs to an ordinary account, as on most systems; the
// MAIL verdict asks whether that account may make files in MAIL by the bits
// that apply to it: the owner's when it owns MAIL, else the group's when it is
// in MAIL's group (its own or another of its groups), else the others'.
TEST_F(CheckTest, MailWritableByTheGameFoldersOwnerThroughEachClassOfBits) {
  // Only root may give files to another account, so an ordinary run skips this test instead of
  // failing it.
  if (geteuid() != 0) GTEST_SKIP() << "giving the game folder to another account needs root";
  TestAccount account("korvack");
  ASSERT_TRUE(account.Made()) << "useradd could not make " << account.Name();
  // The process id in the name keeps two runs on one machine from using the same group. Declared
  // after the account, the group is removed first, which groupdel allows because it is only a
  // supplementary group of the account.
  TestGroup other("korvackg-" + std::to_string(getpid()));
  ASSERT_TRUE(other.Made()) << "groupadd could not make a group";
  ASSERT_TRUE(other.Add(account.Name()));

  MakeGame({"--planets", "3", "--no-settings"});
  PutKorvaExe();
  // The account reaches its game folder: the folders above it are open to all.
  ASSERT_EQ(chmod(game_.Root().c_str(), 0755), 0);
  // This owner is the account the verdict is about. Check itself runs as root here, which could
  // write to MAIL in every row, so an attempt of its own would prove nothing about the account.
  ASSERT_EQ(chown(GameDir().c_str(), account.Uid(), account.Gid()), 0);
  ASSERT_EQ(chown((GameDir() + "/PLANETS.DAT").c_str(), account.Uid(), account.Gid()), 0);

  // Making a file in a folder takes both w and x: rw- (0760) fails, while -wx (0730) is enough.
  // Only the first class that fits the account counts, with no falling back to a wider one: 0577
  // refuses the owner although group and others have rwx, and 0707 refuses the group although
  // others have it.
  const std::vector<MailCase> cases = {
      {"its own, rwx------", MailOwner::kGameOwner, MailGroup::kRoot, 0700, true},
      {"its own, r-xrwxrwx", MailOwner::kGameOwner, MailGroup::kRoot, 0577, false},
      {"its group, rwxrwx---", MailOwner::kRoot, MailGroup::kGameOwners, 0770, true},
      {"its group, rwxr-x---", MailOwner::kRoot, MailGroup::kGameOwners, 0750, false},
      {"its group, rwxrw----", MailOwner::kRoot, MailGroup::kGameOwners, 0760, false},
      {"its group, rwx---rwx", MailOwner::kRoot, MailGroup::kGameOwners, 0707, false},
      {"its other group, rwx-wx---", MailOwner::kRoot, MailGroup::kTheirOtherGroup, 0730, true},
      {"its other group, rwxr-xrwx", MailOwner::kRoot, MailGroup::kTheirOtherGroup, 0757, false},
      {"others, rwxr-x-wx", MailOwner::kRoot, MailGroup::kRoot, 0753, true},
      {"others, rwxrwxr-x", MailOwner::kRoot, MailGroup::kRoot, 0775, false},
  };
  const std::string mail = GameDir() + "/MAIL";
  for (const MailCase& row : cases) {
    uid_t owner = row.owner == MailOwner::kGameOwner ? account.Uid() : 0;
    gid_t group = row.group == MailGroup::kGameOwners        ? account.Gid()
                  : row.group == MailGroup::kTheirOtherGroup ? other.Gid()
                                                             : 0;
    // Owner, group and mode are all set afresh in each row, so no row depends on what the one
    // before it left.
    ASSERT_EQ(chown(mail.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(mail.c_str(), row.mode), 0);
    CommandResult result = Check();
    SCOPED_TRACE(std::string(row.what) + "\n" + result.Describe());
    std::string verdict = Verdict(result.out, "MAIL");
    if (row.writable) {
      EXPECT_EQ(verdict.rfind("ok\t", 0), 0u);
      EXPECT_NE(verdict.find("is writable by " + account.Name() + ", who owns the game folder"),
                std::string::npos);
      // With MAIL writable nothing else in this game earns a warning or an error, so the 2 of the
      // other branch comes from the MAIL verdict alone.
      EXPECT_EQ(result.code, 0);
    } else {
      EXPECT_EQ(verdict.rfind("error\t", 0), 0u);
      EXPECT_NE(verdict.find(account.Name() + ", who owns the game folder, cannot write it"),
                std::string::npos);
      EXPECT_EQ(result.code, 2);
    }
  }
}

// The module's own folder and the line that names it.
TEST_F(CheckTest, DoorFolderAndModuleLineVerdicts) {
  MakeGame({"--planets", "3", "--no-settings"});
  CommandResult without = Check();
  EXPECT_EQ(without.code, 2) << without.Describe();
  EXPECT_NE(Verdict(without.out, "door folder").find("holds no KORVA.EXE: run korvacfg beside it"),
            std::string::npos)
      << without.Describe();
  // The module line is judged by its path alone: it is ok even while KORVA.EXE is not there, and
  // the exit code 2 above comes from the door folder.
  EXPECT_EQ(Verdict(without.out, "module line").rfind("ok\t", 0), 0u) << without.Describe();

  PutKorvaExe();
  CommandResult with = Check();
  EXPECT_EQ(with.code, 0) << with.Describe();
  EXPECT_EQ(Verdict(with.out, "door folder").rfind("ok\t", 0), 0u) << with.Describe();
  EXPECT_NE(Verdict(with.out, "door folder").find(", with KORVA.EXE"), std::string::npos);
  // The path is built in its DOS form, and its length must be the one check prints, since that
  // length is what DOS limits.
  std::string program = game_.DoorDirDos() + "KORVA.EXE";
  EXPECT_NE(Verdict(with.out, "module line")
                .find(program + " (" + std::to_string(program.size()) + " characters)"),
            std::string::npos)
      << with.Describe();

  // A door folder so deep that DOS cannot open KORVA.EXE by its path.
  ScratchDir deep;
  // The two folder names and the slash between them are already 40 + 1 + 40 = 81 characters, over
  // the limit of 79 wherever the scratch directory lies.
  std::string door = deep.Path() + "/" + std::string(40, 'd') + "/" + std::string(40, 'e');
  ASSERT_EQ(RunProgram({MakeDemoGamePath(), "--door", door, "--korvacfg", KorvacfgPath(),
                        "--no-settings"}),
            0);
  ASSERT_TRUE(WriteFileBytes(door + "/KORVA.EXE", "MZ"));
  // Check() is tied to the fixture's door folder, so this run is set up by hand. It judges the
  // same game folder that just passed with 0, and only the door differs.
  CommandOptions options;
  options.program = door + "/korvacfg";
  options.arguments = {"check", "--game", GameDir()};
  options.workingDirectory = door;
  options.environment = {{"KORVACFG_TEST_CLOCK", "virtual"}};
  CommandResult deepResult = RunCommand(options);
  EXPECT_EQ(deepResult.code, 2) << deepResult.Describe();
  EXPECT_NE(Verdict(deepResult.out, "module line").find("characters; DOS opens at most 79"),
            std::string::npos)
      << deepResult.Describe();
}

TEST_F(CheckTest, GameDirectoryVerdicts) {
  MakeGame({"--planets", "3", "--no-settings"});
  PutKorvaExe();
  // As the sysop typed it, as the game sees it on its drive, and on Linux.
  char real[PATH_MAX];
  // The expected text holds the path with its links resolved, and the scratch directory may itself
  // be reached through a link.
  ASSERT_NE(realpath(game_.Root().c_str(), real), nullptr);
  const Environment drives = {{"KORVACFG_DRIVES", std::string("C=") + real}};
  // Both spellings must lead to the same folder: the host path, and a DOS path in lower case for a
  // folder named GAME. The whole verdict is compared, and only the echo of what was typed differs.
  for (const std::string& given : {GameDir(), std::string("c:\\game")}) {
    CommandResult result = Check(drives, given);
    EXPECT_EQ(
        Verdict(result.out, "game directory"),
        "ok\t" + given + ": the game sees it as C:\\GAME\\, this machine as " + real + "/GAME")
        << result.Describe();
  }

  CommandResult missing = Check({}, GameDir() + "/NOWHERE");
  EXPECT_EQ(missing.code, 2) << missing.Describe();
  EXPECT_NE(Verdict(missing.out, "game directory").find("is not there"), std::string::npos)
      << missing.Describe();
  // Nothing is judged in a game folder that is not there.
  EXPECT_EQ(Verdict(missing.out, "planet file"), "<none>");
  EXPECT_EQ(Verdict(missing.out, "sharing locks"), "<none>");

  // Only C is mapped, so drive Q has no host folder. This gets its own message, apart from that of
  // a mapped folder that is missing.
  CommandResult unmapped = Check({{"KORVACFG_DRIVES", "C=" + GameDir()}}, "Q:\\GAME");
  EXPECT_EQ(unmapped.code, 2) << unmapped.Describe();
  EXPECT_NE(Verdict(unmapped.out, "game directory").find("is on a drive that is not mapped"),
            std::string::npos)
      << unmapped.Describe();
}

// The game folder's mount, from a mount table and processes of the test's own:
// a folder in no mount of the table, and a GlusterFS client seen through its
// process and its .meta folder.
TEST_F(CheckTest, MountOfTheGameFolder) {
  MakeGame({"--planets", "3", "--no-settings"});
  PutKorvaExe();
  ScratchDir fixtures;
  // The only mount of this table is at /nowhere/else, which does not contain the game folder.
  // Check then says that it cannot tell, a warning with exit code 1, and does not guess a file
  // system.
  ASSERT_TRUE(WriteFileBytes(fixtures / "elsewhere",
                             "22 1 252:1 / /nowhere/else rw - ext4 /dev/vda1 rw\n"));
  CommandResult none = Check({{"KORVACFG_TEST_MOUNTINFO", fixtures / "elsewhere"}});
  EXPECT_EQ(none.code, 1) << none.Describe();
  EXPECT_NE(Verdict(none.out, "file system").find("warning\tcannot tell: "), std::string::npos)
      << none.Describe();
  EXPECT_NE(Verdict(none.out, "file system").find("is in no mount of the mount table"),
            std::string::npos)
      << none.Describe();

  // The game's parent folder stands for the GlusterFS mount.
  char real[PATH_MAX];
  ASSERT_NE(realpath(game_.Root().c_str(), real), nullptr);
  const std::string mountPoint = real;
  ASSERT_TRUE(WriteFileBytes(fixtures / "gluster", "47 22 0:47 / " + mountPoint +
                                                       " rw,relatime - fuse.glusterfs "
                                                       "gfs1:/bbsvol rw,user_id=0,group_id=0\n"));
  ASSERT_EQ(mkdir((fixtures / "proc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((fixtures / "proc/4242").c_str(), 0755), 0);
  // Arguments in a cmdline file are separated by NUL bytes, so each literal needs its length:
  // without it the string would end at the first NUL. The second piece is 17 + 1 + 20 + 1 = 39
  // bytes.
  const std::string cmdline = std::string("/usr/sbin/glusterfs\0--attribute-timeout=0\0", 43) +
                              std::string("--entry-timeout=0\0--volfile-id=/bbsvol\0", 39) +
                              mountPoint + std::string(1, '\0');
  ASSERT_TRUE(WriteFileBytes(fixtures / "proc/4242/cmdline", cmdline));
  const Environment gluster = {{"KORVACFG_TEST_MOUNTINFO", fixtures / "gluster"},
                               {"KORVACFG_TEST_PROC", fixtures / "proc"}};
  // The made-up .meta tree lies in the game's real parent folder, because that folder is the mount
  // point named in the table. At first the graph holds a client layer and no caching one, so all
  // three verdicts are ok.
  std::string graph = mountPoint + "/.meta/graphs/active";
  ASSERT_EQ(std::system(("mkdir -p '" + graph + "/bbsvol-client-0'").c_str()), 0);

  CommandResult tuned = Check(gluster);
  EXPECT_EQ(tuned.code, 0) << tuned.Describe();
  EXPECT_EQ(Verdict(tuned.out, "file system").rfind("ok\tfuse.glusterfs on " + mountPoint, 0), 0u)
      << tuned.Describe();
  EXPECT_EQ(Verdict(tuned.out, "gluster client"), "ok\tattribute and entry timeouts are 0");
  EXPECT_EQ(Verdict(tuned.out, "gluster volume").rfind("ok\t", 0), 0u) << tuned.Describe();

  // Two changes before the second run, each seen in a verdict of its own: a caching layer in the
  // graph turns the volume line, and a command line without the timeout options turns the client
  // line. Options left out are reported as default, not as 0.
  ASSERT_EQ(mkdir((graph + "/bbsvol-md-cache").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(fixtures / "proc/4242/cmdline",
                             std::string("/usr/sbin/glusterfs\0", 20) + mountPoint));
  CommandResult caching = Check(gluster);
  EXPECT_EQ(caching.code, 1) << caching.Describe();
  EXPECT_NE(Verdict(caching.out, "gluster client")
                .find("warning\tattribute timeout default, entry timeout default"),
            std::string::npos)
      << caching.Describe();
  EXPECT_NE(
      Verdict(caching.out, "gluster volume").find("the client caches attributes (bbsvol-md-cache)"),
      std::string::npos)
      << caching.Describe();
}

}  // namespace
}  // namespace e2e
