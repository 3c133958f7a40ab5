#!/usr/bin/env bash
# Fails when a C or C++ file of the repository drifts from .clang-format, and
# names the files; run `clang-format -i FILE` on them. Reads the files git
# knows, so build folders and scratch files are left out.
set -euo pipefail

cd "$(dirname "$0")/.."

formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null; then
  echo "error: $formatter is missing (Debian's clang-format)" >&2
  exit 1
fi

# safe.directory: run with sudo, git would refuse a clone its user owns.
mapfile -t files < <(git -c safe.directory="$PWD" ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${#files[@]}" -eq 0 ]; then
  echo "error: no C or C++ files found (not a git checkout?)" >&2
  exit 1
fi

# One run for all files; each drift is reported as "FILE:LINE:COLUMN: error: ...".
if ! report="$("$formatter" --dry-run -Werror "${files[@]}" 2>&1)"; then
  mapfile -t drifted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
  if [ "${#drifted[@]}" -eq 0 ]; then
    echo "error: $formatter failed:" >&2
    echo "$report" >&2
    exit 1
  fi
  echo "error: ${#drifted[@]} files drift from .clang-format (clang-format -i them):" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  exit 1
fi
echo "=== format: ${#files[@]} files as .clang-format has them"
