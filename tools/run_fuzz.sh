#!/usr/bin/env bash
# Builds the libFuzzer targets, replays each one's seed corpus (fuzz/corpus/<target>/)
# and then fuzzes every target for a fixed time, all targets at once.
#
#   tools/run_fuzz.sh                   20 seconds each
#   tools/run_fuzz.sh 600               10 minutes each (or FUZZ_SECONDS=600)
#   tools/run_fuzz.sh 600 key_decoder_fuzz dos_paths_fuzz   only these targets
#
# The build folder is made anew on every run, as the other test builds are. Each
# target fuzzes a scratch copy of its seeds, <build>/fuzz/work/<target>/, so that
# fuzz/corpus/ stays what the repository holds; what a run finds stays there
# until the next run. A crashing input is saved as
# <build>/fuzz/artifacts/<target>/crash-* and the script fails. Replay one input
# with <build>/fuzz/<target> FILE.
# FUZZ_BUILD_DIR (default build-fuzz) and FUZZ_JOBS (default nproc) are honoured.
set -euo pipefail

cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-20}}"
[ "$#" -gt 0 ] && shift
build="${FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${FUZZ_JOBS:-$(nproc)}"

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

echo "=== $build: configure and build the fuzz targets"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DKORVACFG_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# Undefined behaviour is fatal; a leak counts as a failure too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Absolute paths: a target may change its working directory.
out="$(cd "$build" && pwd)/fuzz"
corpus="$PWD/fuzz/corpus"
status=0

echo "=== replaying the seed corpora"
for target in "${targets[@]}"; do
  seeds="$corpus/$target"
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "error: $target has no seed corpus in $seeds" >&2
    status=1
    continue
  fi
  if "$out/$target" -runs=0 "$seeds" >"$out/$target.replay.log" 2>&1; then
    echo "$target: $(ls "$seeds" | wc -l) seeds replayed"
  else
    echo "error: $target fails on its seed corpus:" >&2
    tail -n 40 "$out/$target.replay.log" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit "$status"

echo "=== fuzzing ${#targets[@]} targets for $seconds seconds each"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/work" "$out/artifacts/$target"
  # libFuzzer adds what it finds to its corpus folder: a copy of the seeds.
  cp -R "$corpus/$target" "$out/work/$target"
  "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target/" \
    "$out/work/$target" >"$out/$target.log" 2>&1 &
  pids+=("$!")
done

for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$' || true)"
    echo "$target: clean, ${runs:-?} runs"
  else
    echo "error: $target found a failure (log $out/$target.log):" >&2
    grep -A 30 -E '^==[0-9]+==|check failed|runtime error|deadly signal|timeout' "$out/$target.log" \
      | head -n 60 >&2 || tail -n 40 "$out/$target.log" >&2
    ls "$out/artifacts/$target" >&2 || true
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "=== fuzzing found nothing"
exit "$status"
