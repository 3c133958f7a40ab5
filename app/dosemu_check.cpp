/*
 * Reports how this program and the dosemu2 sessions of the game's accounts see each other's file
 * opens. GameAccountViews gathers the accounts and a view of each; CheckDosemuShare turns the
 * views into check items and DosemuNotices into warning lines, sharing the wording of TestOnly and
 * Ignored.
 */
#include "app/dosemu_check.h"

#include "platform/dosemu_share.h"
#include "platform/game_processes.h"

namespace {

// The accounts of the game folder, of its MAIL folder and of the processes
// holding the game's files.
std::vector<DosemuAccountView> GameAccountViews(const std::string& hostGameDir,
                                                const GameProcessScan& scan) {
  // The scan reaches the lookups below only through the shared list that this call fills, so it
  // comes first.
  LearnGameAccounts(scan);
  std::vector<uid_t> accounts = DosemuAccountsOfFolder(hostGameDir);
  // MAIL may belong to the same account as the game folder. With 1000 on the game folder and 1000
  // and 1001 on MAIL, only 1001 is added, so 1000 is not reported twice.
  for (uid_t uid : DosemuAccountsOfFolder(hostGameDir + "/MAIL")) {
    bool known = false;
    for (uid_t seen : accounts) known = known || seen == uid;
    if (!known) accounts.push_back(uid);
  }
  std::vector<DosemuAccountView> views;
  for (uid_t uid : accounts) views.push_back(ViewDosemuAccount(uid));
  return views;
}

std::string TestOnly(const DosemuAccountView& view) {
  return "dosemu2 of uid " + std::to_string(view.uid) + ": its opens are seen, ours are not";
}

std::string Ignored(const DosemuAccountView& view) {
  return view.base + " is ignored (" + view.why + "): a dosemu2 of uid " +
         std::to_string(view.uid) +
         " that keeps its share locks there is not seen, nor does it see ours";
}

}  // namespace

void LearnGameAccounts(const GameProcessScan& scan) {
  std::vector<unsigned> holders = HolderUids(scan);
  // Replaces the list rather than adding to it: holders from an earlier scan are dropped, and a
  // scan without holders empties it.
  gDosemuShare.moreAccounts.assign(holders.begin(), holders.end());
}

std::vector<CheckItem> CheckDosemuShare(const std::string& hostGameDir,
                                        const GameProcessScan& scan) {
  std::vector<CheckItem> items;
  for (const DosemuAccountView& view : GameAccountViews(hostGameDir, scan)) {
    switch (view.use) {
      // Adds no item, so when every account is absent the list stays empty and gets the single
      // line below.
      case DosemuUse::kAbsent:
        break;
      case DosemuUse::kIgnored:
        items.push_back({CheckLevel::kWarning, "dosemu2 share", Ignored(view)});
        break;
      case DosemuUse::kTestOnly:
        items.push_back({CheckLevel::kWarning, "dosemu2 share",
                         TestOnly(view) + " (run korvacfg as root or as uid " +
                             std::to_string(view.uid) + " so that it sees ours)"});
        break;
      case DosemuUse::kBothWays:
        items.push_back({CheckLevel::kOk, "dosemu2 share",
                         "dosemu2 of uid " + std::to_string(view.uid) + " (" + view.base +
                             "): its opens and ours are seen both ways"});
        break;
    }
  }
  // The check therefore has at least one dosemu2 line to show.
  if (items.empty()) {
    items.push_back({CheckLevel::kOk, "dosemu2 share",
                     "no dosemu2 lock folders of the game's accounts (/tmp/dosemu2_<uid>); a "
                     "dosemu2 started later sees the files KORVACFG opens from then on"});
  }
  return items;
}

std::vector<std::string> DosemuNotices(const std::string& hostGameDir,
                                       const GameProcessScan& scan) {
  // Stays empty when every account is absent or seen both ways, so the commands then print no
  // warning.
  std::vector<std::string> notices;
  for (const DosemuAccountView& view : GameAccountViews(hostGameDir, scan)) {
    if (view.use == DosemuUse::kTestOnly) notices.push_back(TestOnly(view));
    if (view.use == DosemuUse::kIgnored) notices.push_back(Ignored(view));
  }
  return notices;
}
