#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice, a normal
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build, builds
# the fuzz harnesses with clang and runs each one briefly, and finally builds
# the Debian package and tries it out.
#   scripts/test.sh            all four
#   scripts/test.sh release    only the normal build
#   scripts/test.sh asan       only the sanitizer build
#   scripts/test.sh fuzz       only the fuzz harnesses: the seed corpora and
#                              fuzz/regressions replayed, then FUZZ_SECONDS
#                              (default 3) of fuzzing each; any crash, leak
#                              or sanitizer finding fails
#   scripts/test.sh package    only the Debian package: scripts/package.sh
#                              (from build/release; lintian, appstreamcli and
#                              desktop-file-validate fail on errors), then
#                              tests/package/check_installed.sh installs it
#                              with apt-get, runs it and purges it
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(release asan fuzz package)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

for kind in "${kinds[@]}"; do
  if [ "$kind" = fuzz ]; then
    echo "== fuzz harnesses ==" >&2
    "$top/fuzz/build.sh"
    "$top/fuzz/run.sh" "${FUZZ_SECONDS:-3}"
    continue
  fi
  if [ "$kind" = package ]; then
    echo "== Debian package ==" >&2
    deb=$("$top/scripts/package.sh")
    "$top/tests/package/check_installed.sh" "$deb"
    continue
  fi
  echo "== $kind build ==" >&2
  "$top/scripts/build.sh" "$kind"
  echo "== $kind tests ==" >&2
  ctest --test-dir "$top/build/$kind" --output-on-failure -j"$(nproc)" --timeout 600
done
