#!/usr/bin/env bash
# Builds KORVACFG and starts it on the demo game: a game with twenty planets in
# build/demo/VASTREL and the module's door folder build/demo/RESORT beside it,
# from which KORVACFG runs. The demo's files stay between runs, so that what an
# install changed can be looked at and removed again; --fresh starts over.
set -euo pipefail

cd "$(dirname "$0")/.."

fresh=no
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=yes ;;
    *) echo "usage: bash tools/demo.sh [--fresh]" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A fresh Debian machine has no compiler or CMake yet.
if ! command -v cmake >/dev/null || ! command -v c++ >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update
  as_root apt-get install -y build-essential cmake
fi

cmake -S . -B build
cmake --build build -j"$(nproc)" --target korvacfg make_demo_game

demo=build/demo
if [ "$fresh" = yes ] || [ ! -f "$demo/VASTREL/PLANETS.DAT" ]; then
  rm -rf "$demo"
  build/make_demo_game "$demo"
else
  cp build/korvacfg "$demo/RESORT/korvacfg"
fi

cd "$demo/RESORT"
status=0
./korvacfg || status=$?

cat <<NOTE

The demo game is build/demo/VASTREL: PLANETS.DAT, and the module lists in MAIL.
KORVACFG ran from its door folder build/demo/RESORT, where KORVACFG.DAT keeps
the game directory and the last planet. Start it again: bash tools/demo.sh
(--fresh for a new demo game). KORVACFG ended with exit code $status.
NOTE
exit "$status"
