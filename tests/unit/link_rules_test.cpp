// Root following links beside a game folder of an ordinary account: a link is
// followed only where it cannot lead from one account's files into another's,
// whatever fs.protected_symlinks says. Each case plants one link, then the DOS
// layer opens a file through it (or reads a drive map that passes it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_handles.h"
#include "platform/dos_paths.h"
#include "tests/support/test_account.h"
#include "tests/unit/temp_drive.h"

namespace {

enum class Owner { kRoot, kGame, kThird };

struct LinkCase {
  const char* name;
  const char* link;    // on drive C:
  const char* target;  // "@/..." is an absolute path on drive C:'s folder
  Owner owner;         // of the link
  const char* open;    // the DOS path then opened for reading; a drive map when it has '='
  bool followed;
  const char* words;  // in the refusal, besides the link's name and owner
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.name;
}

// Drive C: holds game/ (the game account's, with PLANETS.DAT and a folder
// mail2/), own/ (another folder of the game account), third/ (a third
// account's), rootonly/ (root's, 0700, with a secret) and sticky/ (1777).
const LinkCase kCases[] = {
    {"MailOfTheGameToARootFolder", "game/MAIL", "@/rootonly", Owner::kGame,
     "C:\\GAME\\MAIL\\SECRET", false, "of root"},
    {"MailOfTheGameToAThirdAccount", "game/MAIL", "@/third", Owner::kGame,
     "C:\\GAME\\MAIL\\IGM1.DAT", false, "korva-third"},
    {"MailOfTheGameToItsOwnFolder", "game/MAIL", "@/own", Owner::kGame, "C:\\GAME\\MAIL\\IGM1.DAT",
     true, nullptr},
    {"MailOfRootToTheGamesFolder", "game/MAIL", "@/own", Owner::kRoot, "C:\\GAME\\MAIL\\IGM1.DAT",
     true, nullptr},
    {"TheGameFolderALinkRootMade", "linkedgame", "game", Owner::kRoot,
     "C:\\LINKEDGAME\\PLANETS.DAT", true, nullptr},
    {"PlanetFileOfRootToAGameFile", "game/PLANETS.DAT", "mail2/REAL.DAT", Owner::kRoot,
     "C:\\GAME\\PLANETS.DAT", true, nullptr},
    {"PlanetFileOfTheGameToARootFile", "game/PLANETS.DAT", "@/rootonly/secret", Owner::kGame,
     "C:\\GAME\\PLANETS.DAT", false, "of root"},
    {"ARelativeLinkUpAndIntoRoot", "game/MAIL", "../rootonly", Owner::kGame,
     "C:\\GAME\\MAIL\\SECRET", false, "of root"},
    {"AThirdAccountsLinkInTheGamesFolder", "game/MAIL", "@/third", Owner::kThird,
     "C:\\GAME\\MAIL\\IGM1.DAT", false, "in a folder of korva-game"},
    {"AnotherAccountsLinkInAStickyFolder", "sticky/game", "@/game", Owner::kGame,
     "C:\\STICKY\\GAME\\PLANETS.DAT", false, "others may write"},
    {"ADriveFolderThatIsRootsLink", "drivelink", "@/game", Owner::kRoot, "D=@/drivelink", true,
     nullptr},
    {"ADriveFolderPastAGameLinkToRoot", "game/dlink", "@/rootonly", Owner::kGame, "D=@/game/dlink",
     false, "of root"},
};

class LinkRules : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the link rules for root need root";
    ASSERT_TRUE(game_.Made() && third_.Made()) << "useradd could not make the accounts";
    Folder("game", game_.Uid(), game_.Gid(), 0755);
    Folder("game/mail2", game_.Uid(), game_.Gid(), 0755);
    File("game/PLANETS.DAT", game_.Uid(), game_.Gid(), 0644);
    File("game/mail2/REAL.DAT", game_.Uid(), game_.Gid(), 0644);
    Folder("own", game_.Uid(), game_.Gid(), 0755);
    File("own/IGM1.DAT", game_.Uid(), game_.Gid(), 0644);
    Folder("third", third_.Uid(), third_.Gid(), 0755);
    File("third/IGM1.DAT", third_.Uid(), third_.Gid(), 0666);
    Folder("rootonly", 0, 0, 0755);
    File("rootonly/secret", 0, 0, 0644);
    Folder("sticky", 0, 0, 01777);
    chmod(drive_.C("").c_str(), 0755);
    chmod(drive_.root().c_str(), 0755);
  }

  void Folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    mkdir(drive_.C(name).c_str(), mode);
    chown(drive_.C(name).c_str(), uid, gid);
    chmod(drive_.C(name).c_str(), mode);
  }
  void File(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    WriteHostFile(drive_.C(name), name + "\r\n");
    chown(drive_.C(name).c_str(), uid, gid);
    chmod(drive_.C(name).c_str(), mode);
  }
  std::string OnC(const std::string& text) const {
    std::string out = text;
    std::size_t at = out.find('@');
    if (at != std::string::npos)
      out.replace(at, 1, drive_.C("").substr(0, drive_.C("").size() - 1));
    return out;
  }
  uid_t UidOf(Owner owner) const {
    return owner == Owner::kRoot ? 0 : owner == Owner::kGame ? game_.Uid() : third_.Uid();
  }

  TempDrive drive_;
  TestAccount game_{"korva-game"};
  TestAccount third_{"korva-third"};
};

TEST_P(LinkRules, FollowOnlyWhereNoAccountReachesAnothers) {
  const LinkCase& c = GetParam();
  const std::string link = drive_.C(c.link);
  std::filesystem::remove(link);
  ASSERT_EQ(symlink(OnC(c.target).c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), UidOf(c.owner), UidOf(c.owner) == 0 ? 0 : game_.Gid()), 0);
  const std::string leaf = std::filesystem::path(c.link).filename().string();
  std::string refusal;
  bool followed;
  if (std::string(c.open).find('=') != std::string::npos) {
    std::string roots[kDriveCount];
    DriveMapFault fault;
    followed = ParseDriveMap(OnC(c.open), roots, fault);
    refusal = fault.reason;
  } else {
    ForgetFileRefusal();
    int handle = -1;
    int code = DosOpen(c.open, kAccessRead, handle, LastLink::kFollowForReading);
    if (handle >= 0) DosClose(handle);
    followed = code == 0;
    refusal = TakeFileRefusal();
    if (!followed) {
      EXPECT_EQ(code, 5) << refusal;
    }
  }
  EXPECT_EQ(followed, c.followed) << refusal;
  if (c.followed) return;
  std::string owner = c.owner == Owner::kGame ? game_.Name() : third_.Name();
  EXPECT_NE(refusal.find(leaf), std::string::npos) << "names the link: " << refusal;
  EXPECT_NE(refusal.find("symbolic link of " + owner), std::string::npos) << refusal;
  std::string words = c.words;
  std::size_t dash = words.find("korva-");
  if (dash != std::string::npos) {  // the accounts' names carry the test's process id
    std::string stem = words.substr(dash);
    words.replace(dash, stem.size(), stem == "korva-game" ? game_.Name() : third_.Name());
  }
  EXPECT_NE(refusal.find(words), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Table, LinkRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
