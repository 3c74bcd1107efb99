#!/usr/bin/env bash
# Encode throughput of the media-library writer next to the ffmpeg command
# line, on the same input file, in the same run.
#   bench/encode_vs_ffmpeg.sh [build dir (default build/release)] [seconds of audio (default 120)] [rounds (default 3)]
# Prints seconds of audio per second of wall time for both and their ratio
# (writer / ffmpeg; above 1 means the writer is faster). Best of the rounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
length=${2:-120}
rounds=${3:-3}
driver=$build/bench/transonia_encode
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build --target transonia_encode)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.wav
# Two different tones with a little noise, so encoders have real work.
ffmpeg -v error -nostdin -f lavfi -i "sine=f=440:r=44100:d=$length" -f lavfi -i "sine=f=997:r=44100:d=$length" \
    -f lavfi -i "anoisesrc=r=44100:d=$length:a=0.02" \
    -filter_complex "[0][2]amix=inputs=2[l];[1][2]amix=inputs=2[r];[l][r]join=inputs=2:channel_layout=stereo" \
    -c:a pcm_s16le "$input"

now() { date +%s.%N; }

# name container codec bitrate ffmpeg-arguments extension
cases=(
  "MP3-128k|mp3|0x15001|128000|-c:a libmp3lame -b:a 128k|mp3"
  "AAC-128k|adts|0x15002|128000|-c:a aac -b:a 128k|aac"
  "FLAC|flac|0x1500e|0|-c:a flac|flac"
  "WAV|wav|0x10000|0|-c:a pcm_s16le|wav"
)

printf '%-10s %14s %14s %8s\n' format "writer x rt" "ffmpeg x rt" ratio
for c in "${cases[@]}"; do
  IFS='|' read -r name container codec bitrate ffargs ext <<<"$c"
  best_ours=999999; best_theirs=999999
  for ((i = 0; i < rounds; i++)); do
    t0=$(now)
    "$driver" "$input" "$work/ours.$ext" "$container" "$codec" "$bitrate" 2>/dev/null >/dev/null
    t1=$(now)
    # shellcheck disable=SC2086
    ffmpeg -v error -nostdin -y -i "$input" $ffargs "$work/theirs.$ext"
    t2=$(now)
    best_ours=$(awk -v a="$t0" -v b="$t1" -v best="$best_ours" 'BEGIN { d = b - a; print (d < best ? d : best) }')
    best_theirs=$(awk -v a="$t1" -v b="$t2" -v best="$best_theirs" 'BEGIN { d = b - a; print (d < best ? d : best) }')
  done
  awk -v n="$name" -v len="$length" -v o="$best_ours" -v t="$best_theirs" \
    'BEGIN { printf "%-10s %14.1f %14.1f %8.3f\n", n, len / o, len / t, (len / o) / (len / t) }'
done
