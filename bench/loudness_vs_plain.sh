#!/usr/bin/env bash
# What normalising costs: transonia-cli converting one source to MP3 plainly
# and with --normalize -16 (a measuring pass over the decoded source, then
# the conversion with one gain). Goal: at most 1.25 times the plain time.
#
#   bench/loudness_vs_plain.sh [-n ROUNDS] [-s SECONDS] [path/to/transonia-cli]
#
#   -n ROUNDS   timed runs of each kind (default 5); the medians are shown
#   -s SECONDS  length of the generated 44100 Hz stereo source (default 120)
#
# The two kinds take turns and the one that starts alternates from round to
# round, so a change of machine load hits both alike. Output: the median wall
# and CPU (user + system) time of each kind and the ratios normalised / plain.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
seconds=120
while getopts "n:s:" opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cli=${1:-$top/build/release/cli/transonia-cli}
[ -x "$cli" ] || { echo "no transonia-cli at $cli (scripts/build.sh release)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "-n wants a positive number" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRANSONIA_CONFIG_DIR="$work/conf" HOME="$work/home"

# Music-like material: two tones and some noise, so the encoder has work.
src="$work/source.wav"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=$seconds:sample_rate=44100" \
  -f lavfi -i "sine=frequency=660:duration=$seconds:sample_rate=44100" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:duration=$seconds:sample_rate=44100" \
  -filter_complex "[0][1]amerge=inputs=2[s];[2]aformat=channel_layouts=mono,pan=stereo|c0=c0|c1=c0[n];[s][n]amix=inputs=2:normalize=0" \
  -c:a pcm_s16le "$src"

run() {  # kind -> "wall cpu"
  local args=(-f mp3 --bitrate 128000 --exists overwrite -o "$work/out")
  [ "$1" = normalised ] && args+=(--normalize -16)
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$cli" "${args[@]}" "$src" >/dev/null
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

: >"$work/plain"
: >"$work/normalised"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then order=(plain normalised); else order=(normalised plain); fi
  for kind in "${order[@]}"; do
    run "$kind" >>"$work/$kind"
  done
done

median() {  # file column
  sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
pw=$(median "$work/plain" 1); pc=$(median "$work/plain" 2)
nw=$(median "$work/normalised" 1); nc=$(median "$work/normalised" 2)
printf "%-28s %8s %8s\n" "MP3 128k, ${seconds} s source" "wall s" "cpu s"
printf "%-28s %8.2f %8.2f\n" "plain" "$pw" "$pc"
printf "%-28s %8.2f %8.2f\n" "--normalize -16" "$nw" "$nc"
awk -v pw="$pw" -v pc="$pc" -v nw="$nw" -v nc="$nc" \
  'BEGIN { printf "%-28s %8.3f %8.3f\n", "ratio normalised / plain", nw / pw, nc / pc }'
