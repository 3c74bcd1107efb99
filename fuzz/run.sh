#!/usr/bin/env bash
# Runs each fuzz harness for a given time, growing its corpus.
#   fuzz/run.sh [SECONDS] [HARNESS...]      default 60 seconds, every harness
# Harnesses come from fuzz/build.sh (build/fuzz); the working corpus is
# build/fuzz/corpus/<harness>, seeded by fuzz/make_corpus.sh and by the
# inputs kept in fuzz/regressions/<harness>. Crashing inputs are written to
# build/fuzz/findings/<harness>/; copy each into fuzz/regressions/<harness>/
# once fixed, so the tests replay it. Prints executions and coverage per
# harness at the end.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/fuzz"
seconds=${1:-60}
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$top"/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    names+=("${n#fuzz_}")
  done
fi
[ -d "$dir/corpus" ] || "$top/fuzz/make_corpus.sh" "$dir/corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# What system libraries lose on their own (scripts/test.sh sets the same).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}"
summary=()
status=0
for name in "${names[@]}"; do
  bin="$dir/fuzz/fuzz_$name"
  if [ ! -x "$bin" ]; then
    echo "missing $bin: run fuzz/build.sh" >&2
    status=1
    continue
  fi
  corpus="$dir/corpus/$name"
  findings="$dir/findings/$name"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$top/fuzz/regressions/$name" ] && seeds+=("$top/fuzz/regressions/$name")
  log="$dir/findings/$name.log"
  echo "== $name: ${seconds}s ==" >&2
  # A single allocation above 256 MB, or a process above 1 GB, is a
  # finding: a few bytes of input must not buy that much memory (the media
  # library's own bound, kMaxMediaAllocation, is 128 MiB).
  "$bin" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=1024 -max_len=65536 \
    -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+' | awk '{print $2}')
  ft=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'ft: [0-9]+' | awk '{print $2}')
  files=$(find "$corpus" -type f | wc -l)
  result=ok
  if [ $rc -ne 0 ]; then
    result="FINDING (see $log)"
    status=1
    grep -v -E '^#[0-9]+' "$log" | tail -40 >&2
  fi
  summary+=("$(printf '%-16s %12s execs  cov %6s  ft %6s  corpus %5s  %s' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$files" "$result")")
done
printf '%s\n' "${summary[@]}"
exit $status
