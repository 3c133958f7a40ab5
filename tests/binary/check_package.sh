#!/usr/bin/env bash
# check_package.sh BUILD_DIR: makes the Debian package of a build with CPack in
# a scratch folder and fails unless it holds the programs, their manual pages
# and a copyright file in the machine-readable format that covers every file.
# Ends with 77 (reported as not run) when cpack or dpkg-deb is missing.
set -uo pipefail

build="${1:?usage: $0 BUILD_DIR}"
for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "not run: $tool is missing (Debian's cmake and dpkg)" >&2
    exit 77
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  echo "cpack failed:" >&2
  cat "$scratch/cpack.log" >&2
  exit 1
fi
packages=("$scratch"/*.deb)
if [ "${#packages[@]}" -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "expected one package in the scratch folder, found: ${packages[*]}" >&2
  exit 1
fi
dpkg-deb -x "${packages[0]}" "$scratch/root"

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}
for file in usr/bin/korvacfg usr/bin/holdfile usr/share/doc/korvacfg/README.md \
  usr/share/man/man1/korvacfg.1.gz usr/share/doc/korvacfg/copyright; do
  [ -f "$scratch/root/$file" ] || fail "the package lacks /$file"
done

copyright="$scratch/root/usr/share/doc/korvacfg/copyright"
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: the first line is not the machine-readable format's Format field"
  grep -qx 'Upstream-Name: korvacfg' "$copyright" || fail "copyright: no Upstream-Name"
  grep -qx 'Files: \*' "$copyright" || fail "copyright: no paragraph for all files (Files: *)"
  grep -Eq '@[A-Z_]+@' "$copyright" && fail "copyright: a placeholder was left unfilled"
  # Every licence a Files paragraph names has its text in a paragraph of its own.
  while read -r licence; do
    [ "$(grep -cx "License: $licence" "$copyright")" -ge 2 ] ||
      fail "copyright: the licence $licence has no text of its own"
  done < <(awk '/^Files:/ { files = 1 } files && /^License:/ { print $2; files = 0 }' "$copyright")
fi

[ "$failures" -eq 0 ] || exit 1
echo "package: $(basename "${packages[0]}") holds the programs, the manual and the copyright file"
