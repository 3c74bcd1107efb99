#!/usr/bin/env bash
# transonia-cli against the ffmpeg command line on the same conversions of a
# 10-minute 44100 Hz stereo WAV, and the CLI's peak memory for a 10-minute
# and a 2-hour source (it must not grow with the length of the file).
#
#   bench/cli_vs_ffmpeg.sh [path/to/transonia-cli]
#
# Prints one line per conversion: seconds of each tool, the ratio
# (transonia-cli / ffmpeg) and the CLI's peak resident memory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$top/build/release/cli/transonia-cli}
[ -x "$cli" ] || { echo "no transonia-cli at $cli (scripts/build.sh release)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRANSONIA_CONFIG_DIR="$work/conf" HOME="$work/home"

# Music-like material: two tones and some noise, so the encoders have work.
src="$work/ten.wav"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=600:sample_rate=44100" \
  -f lavfi -i "sine=frequency=660:duration=600:sample_rate=44100" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:duration=600:sample_rate=44100" \
  -filter_complex "[0][1]amerge=inputs=2[s];[2]aformat=channel_layouts=mono,pan=stereo|c0=c0|c1=c0[n];[s][n]amix=inputs=2:normalize=0" \
  -c:a pcm_s16le "$src"

# name | transonia-cli arguments | ffmpeg output arguments | extension
cases=(
  "MP3 128k|-f mp3 --bitrate 128000|-c:a libmp3lame -b:a 128k|mp3"
  "AAC|-f aac|-c:a aac -b:a 128k|aac"
  "FLAC|-f flac|-c:a flac|flac"
  "OGG|-f ogg|-c:a libvorbis -b:a 128k|ogg"
  "WAV 48000|-f wav --rate 48000|-ar 48000 -c:a pcm_s16le|wav"
  "WAV 8000 mono|-f wav --rate 8000 --channels 1|-ar 8000 -ac 1 -c:a pcm_s16le|wav"
)

# seconds and peak kilobytes of one command
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  cat "$work/time.txt"
}

printf "%-15s %10s %10s %8s %12s\n" "conversion" "cli s" "ffmpeg s" "ratio" "cli peak MB"
for c in "${cases[@]}"; do
  IFS='|' read -r name cliargs ffargs ext <<<"$c"
  rm -rf "$work/out" && mkdir -p "$work/out"
  # shellcheck disable=SC2086
  read -r cs cm < <(measure "$cli" $cliargs --exists overwrite -o "$work/out" "$src")
  # shellcheck disable=SC2086
  read -r fs _ < <(measure ffmpeg -nostdin -loglevel error -y -i "$src" $ffargs "$work/out/ff.$ext")
  ratio=$(awk -v a="$cs" -v b="$fs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf "%-15s %10s %10s %8s %12.1f\n" "$name" "$cs" "$fs" "$ratio" "$(awk -v k="$cm" 'BEGIN { print k / 1024 }')"
done

# Peak memory against file length: the same conversion of a 10-minute and a
# 2-hour source (FLAC, to keep the disk use small).
long="$work/long.flac"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=7200:sample_rate=44100" -ac 2 -c:a flac "$long"
rm -rf "$work/out" && mkdir -p "$work/out"
read -r _ m10 < <(measure "$cli" -f wav --rate 8000 --channels 1 --exists overwrite -o "$work/out" "$src")
read -r s120 m120 < <(measure "$cli" -f wav --rate 8000 --channels 1 --exists overwrite -o "$work/out" "$long")
echo
printf "peak memory, WAV 8000 mono: 10-minute source %.1f MB, 2-hour source %.1f MB (%s s)\n" \
  "$(awk -v k="$m10" 'BEGIN { print k / 1024 }')" "$(awk -v k="$m120" 'BEGIN { print k / 1024 }')" "$s120"
