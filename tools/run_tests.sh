#!/usr/bin/env bash
# Installs what the tests need, builds everything from scratch and runs every
# test: once in an ordinary build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails when any test fails or does not run, or
# when a C or C++ file drifts from .clang-format.
#
# Needs root (run it as root or with sudo): the tests across machines make
# network namespaces and FUSE mounts, and others give files to other accounts
# and run KORVACFG as root, as a sysop may. As an ordinary user those tests
# could only be skipped, and a skip is a failure here.
set -euo pipefail

cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "error: the tests need root (namespaces, mounts, other accounts): run" >&2
  echo "  sudo bash tools/run_tests.sh" >&2
  exit 1
fi

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev googletest libvterm-dev
          clang-14 libclang-rt-14-dev
          # The format check (tools/check_format.sh).
          clang-format
          # The tests across machines and under the game's emulator.
          iproute2 util-linux fuse3 bindfs glusterfs-server glusterfs-client dosbox
          # The game node's DOS program of the emulator tests.
          nasm
          # The power-cut test's loop device and ext4 image.
          e2fsprogs)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The format first: it takes a second and needs no build.
bash tools/check_format.sh

jobs="$(nproc)"

# Builds the suite in DIR with the given CMake options and runs it.
run_suite() {
  local dir="$1"
  shift
  echo "=== $dir: configure and build"
  rm -rf "$dir"
  # Warnings fail the build here, so that the build stays warning-free.
  cmake -S . -B "$dir" -DKORVACFG_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  echo "=== $dir: tests"
  local log="$dir/ctest.log"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -LE emulators 2>&1 |
    tee "$log"
  # A skipped or disabled test has not shown that it works.
  if grep -q "The following tests did not run" "$log"; then
    echo "error: some tests did not run in $dir" >&2
    exit 1
  fi
  # The real emulators, one test at a time (they time the game's waits): a
  # clone without the emulator kit cannot run them, which is an error only
  # where KORVACFG_REQUIRE_EMULATORS=1 says the kit is there (.ci/run).
  local emulators="$dir/ctest-emulators.log"
  ctest --test-dir "$dir" --output-on-failure -L emulators 2>&1 | tee "$emulators"
  if grep -q "The following tests did not run" "$emulators"; then
    if [ "${KORVACFG_REQUIRE_EMULATORS:-0}" = 1 ]; then
      echo "error: emulator tests did not run in $dir" >&2
      exit 1
    fi
    echo "note: emulator tests did not run in $dir (the emulator kit is missing; see above)" >&2
  fi
}

run_suite build-tests
(
  # The end-to-end harness hands these on to the programs it starts.
  export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The machines and the emulator test the product's files, not its memory
  # use: the ordinary build runs them.
  run_suite build-tests-sanitize -DKORVACFG_SANITIZE=ON -DKORVACFG_MACHINE_TESTS=OFF
)

# Every fuzz target replays its seed corpus, then runs for a short fixed time.
FUZZ_BUILD_DIR=build-tests-fuzz bash tools/run_fuzz.sh

echo "=== all tests passed"
