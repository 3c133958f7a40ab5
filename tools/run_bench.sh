#!/usr/bin/env bash
# Installs what the benchmark needs (ncurses and libvterm to compare with, and
# a real tmux to run korvacfg in), builds it anew in build-bench and prints its
# tables. Arguments go to korvacfg_bench (--steps adds every step's bytes).
# Installing needs root: run it as root, or with sudo.
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libncurses-dev libvterm-dev tmux)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: missing ${missing[*]}; run as root (or with sudo) to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

rm -rf build-bench
cmake -S . -B build-bench -DKORVACFG_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j"$(nproc)" --target korvacfg_bench
cd build-bench
exec ./korvacfg_bench "$@"
