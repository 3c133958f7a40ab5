#!/usr/bin/env bash
# check_hardening.sh [--fortify] [--sanitized] PROGRAM...: reads each built
# program back with readelf and fails unless it has the hardening of a Debian
# package: a position independent executable (ELF type DYN, flag PIE), bound at
# start (BIND_NOW) with a read-only relocation segment (GNU_RELRO), the stack
# protector's __stack_chk_fail and, with --fortify, at least one fortified C
# library call (__*_chk). Every program must load nothing but the C and C++
# runtimes (and, with --sanitized, the sanitizers' runtimes).
# Ends with 77 (reported as not run) when readelf is missing.
set -uo pipefail

fortify=0
sanitized=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --fortify) fortify=1 ;;
    --sanitized) sanitized=1 ;;
    *) break ;;
  esac
  shift
done
if [ "$#" -eq 0 ]; then
  echo "usage: $0 [--fortify] [--sanitized] PROGRAM..." >&2
  exit 2
fi
if ! command -v readelf >/dev/null; then
  echo "not run: readelf is missing (Debian's binutils)" >&2
  exit 77
fi

runtimes='^(libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libm\.so\.6)$'
if [ "$sanitized" -eq 1 ]; then
  runtimes='^(libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libm\.so\.6|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)$'
fi

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

for program in "$@"; do
  if [ ! -f "$program" ]; then
    fail "$program" "no such file"
    continue
  fi
  header="$(readelf -hW "$program")"
  dynamic="$(readelf -dW "$program")"
  segments="$(readelf -lW "$program")"
  symbols="$(readelf -W --dyn-syms "$program")"

  grep -Eq '^ *Type: +DYN ' <<<"$header" || fail "$program" "not a position independent executable"
  grep -Eq '\(FLAGS_1\) +Flags:.* PIE' <<<"$dynamic" || fail "$program" "no PIE flag"
  grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" ||
    fail "$program" "not bound at start (no BIND_NOW: link with -z now)"
  grep -Eq '^ *GNU_RELRO ' <<<"$segments" || fail "$program" "no GNU_RELRO segment (-z relro)"
  grep -Eq ' UND __stack_chk_fail(@|$)' <<<"$symbols" ||
    fail "$program" "no stack protector (__stack_chk_fail)"
  if [ "$fortify" -eq 1 ]; then
    grep -Eq ' UND __[a-z_]+_chk(@|$)' <<<"$symbols" ||
      fail "$program" "no fortified call (__*_chk): built without _FORTIFY_SOURCE?"
  fi
  while read -r library; do
    [[ "$library" =~ $runtimes ]] || fail "$program" "loads $library beside the C and C++ runtimes"
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "hardened: $*"
