// What check and the install and uninstall commands say of the dosemu2 lock
// folders of the accounts that own or hold the game's files
// (platform/dosemu_share.h): which are used both ways, which only show the
// game's opens, and which are ignored and why.
#pragma once

#include <string>
#include <vector>

#include "app/health_check.h"
#include "platform/game_processes.h"

// Adds the accounts of the processes holding the game's files (`scan`) to
// those whose dosemu2 lock folders every DOS open looks at.
void LearnGameAccounts(const GameProcessScan& scan);

// One item per account with dosemu2 lock folders (or one saying there are none).
std::vector<CheckItem> CheckDosemuShare(const std::string& hostGameDir,
                                        const GameProcessScan& scan);

// The commands' warnings: one for each account whose folders this program can
// only test, and for each whose folders are ignored.
std::vector<std::string> DosemuNotices(const std::string& hostGameDir, const GameProcessScan& scan);
