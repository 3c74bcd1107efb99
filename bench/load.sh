#!/usr/bin/env bash
# Load measurements of transonia-cli (each prints its numbers; nothing is
# kept but the output):
#   bench/load.sh add   [CLI]  adding 2,500 / 5,000 / 10,000 small files
#                              (--probe): seconds, peak memory, per file
#   bench/load.sh batch [CLI]  converting 1,000 small files to MP3: seconds,
#                              peak memory; every target present, every
#                              100th decoded and checked
#   bench/load.sh long  [CLI]  peak memory converting a 10-minute and a
#                              3-hour source (FLAC, removed afterwards)
#   bench/load.sh all   [CLI]  the three in turn
# CLI defaults to build/release/cli/transonia-cli. Needs ffmpeg and
# /usr/bin/time. Temporary files go under $TMPDIR (default /tmp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
cli=${2:-$top/build/release/cli/transonia-cli}
[ -x "$cli" ] || { echo "no transonia-cli at $cli (scripts/build.sh release)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-load-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRANSONIA_CONFIG_DIR="$work/conf" HOME="$work/home"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# measure NAME COMMAND...: runs the command, prints "NAME seconds peak-MB",
# and leaves its output in $work/out.txt. A failing command ends the script.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    echo "failed: $*" >&2; tail -20 "$work/err.txt" >&2; exit 1; }
  read -r seconds kb <"$work/time.txt"
  printf "%-34s %8s s %9.1f MB\n" "$name" "$seconds" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
  last_seconds=$seconds last_kb=$kb
}

# small_files DIR COUNT: COUNT one-second files, a quarter each WAV, MP3,
# OGG and FLAC (copies of four sources).
small_files() {
  local dir=$1 count=$2 i ext
  mkdir -p "$dir" "$work/src"
  for ext in wav mp3 ogg flac; do
    [ -f "$work/src/tone.$ext" ] ||
      ff -f lavfi -i "sine=frequency=440:duration=1:sample_rate=44100" -ac 2 "$work/src/tone.$ext"
  done
  i=0
  while [ "$i" -lt "$count" ]; do
    for ext in wav mp3 ogg flac; do
      cp "$work/src/tone.$ext" "$dir/$(printf 'file %05d' "$i").$ext"
      i=$((i + 1))
    done
  done
}

add() {
  echo "== adding small files (transonia-cli --probe)"
  small_files "$work/many" 10000
  local n
  for n in 2500 5000 10000; do
    rm -rf "$work/set" && mkdir -p "$work/set"
    find "$work/many" -type f | sort | head -n "$n" | while read -r f; do ln "$f" "$work/set/"; done
    measure "$n files" "$cli" --probe "$work/set"
    [ "$(wc -l <"$work/out.txt")" -eq "$n" ] || { echo "not every file was listed" >&2; exit 1; }
    awk -v n="$n" -v s="$last_seconds" -v k="$last_kb" \
      'BEGIN { printf "%34s %8.3f ms/file %6.1f KB/file (peak)\n", "", s * 1000 / n, k / n }'
  done
}

batch() {
  echo "== converting 1,000 small files to MP3"
  small_files "$work/batch" 1000
  mkdir -p "$work/mp3"
  measure "1000 files to MP3" "$cli" -f mp3 --exists overwrite -o "$work/mp3" "$work/batch"
  local targets
  targets=$(find "$work/mp3" -name '*.mp3' -size +1k | wc -l)
  echo "targets: $targets of 1000"
  [ "$targets" -eq 1000 ] || exit 1
  # The sine source's level is 1/8 of full scale: a mean of about -21 dB.
  local checked=0 f d v
  find "$work/mp3" -name '*.mp3' | sort | awk 'NR % 100 == 1' >"$work/check.txt"
  while IFS= read -r f; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" </dev/null)
    v=$(ffmpeg -nostdin -i "$f" -af volumedetect -f null - 2>&1 | sed -n 's/.*mean_volume: \(-\?[0-9.]*\) dB/\1/p')
    awk -v d="$d" -v v="$v" 'BEGIN { exit !(d > 0.95 && d < 1.15 && v > -24 && v < -18) }' ||
      { echo "wrong target $f: ${d}s, mean ${v} dB" >&2; exit 1; }
    checked=$((checked + 1))
  done <"$work/check.txt"
  echo "decoded and checked: $checked targets (duration 1 s, mean level of the tone)"
}

long() {
  echo "== peak memory against source length (to MP3 and to WAV)"
  local m
  for m in 10 180; do
    ff -f lavfi -i "sine=frequency=440:duration=$((m * 60)):sample_rate=44100" \
      -f lavfi -i "sine=frequency=660:duration=$((m * 60)):sample_rate=44100" \
      -filter_complex amerge=inputs=2 -c:a flac "$work/long$m.flac"
    rm -rf "$work/out" && mkdir -p "$work/out"
    measure "$m-minute FLAC to MP3" "$cli" -f mp3 --exists overwrite -o "$work/out" "$work/long$m.flac"
    measure "$m-minute FLAC to WAV 22050" "$cli" -f wav --rate 22050 --exists overwrite -o "$work/out" \
      "$work/long$m.flac"
    rm -rf "$work/out" "$work/long$m.flac"
  done
}

case "$what" in
  add) add ;;
  batch) batch ;;
  long) long ;;
  all) add; batch; long ;;
  *) echo "usage: bench/load.sh add|batch|long|all [CLI]" >&2; exit 2 ;;
esac
