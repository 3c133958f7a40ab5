// The install of pty_scenes.h run inside a real tmux: korvacfg in a tmux pane
// (TERM=tmux-256color, answered by tmux itself), its bytes read from the pane
// with pipe-pane, its keys sent with send-keys.
#pragma once

#include <string>

#include "tools/bench/pty_scenes.h"

// The tmux program and its version ("tmux 3.3a"); empty when there is none.
std::string TmuxVersion();

// The steps of the install as korvacfg wrote them into a tmux pane: names,
// scenes, bytes and whether each step's text showed. No frames: the screens
// are those of the same steps on libvterm, and no idle time is measured.
SessionResult RunInstallSessionInTmux(const std::string& korvacfgPath);
