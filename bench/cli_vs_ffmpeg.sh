#!/usr/bin/env bash
# transonia-cli against the ffmpeg command line (and sox for the rate
# changes) on the same conversions of one 10-minute 44100 Hz stereo source,
# plus the CLI's peak memory for a 10-minute and a 2-hour source (it must not
# grow with the length of the file).
#
#   bench/cli_vs_ffmpeg.sh [-n ROUNDS] [-s SECONDS] [-c CASE] [-l] [path/to/transonia-cli]
#
#   -n ROUNDS   timed runs of every tool per conversion (default 5); the
#               table shows the median of each
#   -s SECONDS  length of the generated source (default 600)
#   -c CASE     only the conversions whose name contains CASE (e.g. -c OGG)
#   -l          also the 2-hour memory check
#
# Within each round the tools take turns and the one that starts alternates
# from round to round, so a change of machine load hits every tool alike.
#
# Fairness: both sides encode with the same codec, bit rate, sample format,
# rate and channel count (ffmpeg is given them explicitly; the first round
# compares the two outputs with ffprobe and prints any difference). The CLI
# decodes and encodes on one thread, so ffmpeg runs with -threads 1 for its
# decoder and encoder. sox runs without dither (-D), as the CLI does not
# dither either, with its high-quality rate effect (rate -h).
#
# Output, one line per conversion: the median wall time of each tool in
# seconds, the ratios transonia-cli / ffmpeg and transonia-cli / sox (below 1:
# the CLI is faster), the same ratio of the median CPU time (user + system,
# which depends far less on what else the machine runs), and the peak
# resident memory of each tool in MB (the largest of the rounds).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
seconds=600
only=
long=0
while getopts "n:s:c:l" opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    s) seconds=$OPTARG ;;
    c) only=$OPTARG ;;
    l) long=1 ;;
    *) sed -n '2,27p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cli=${1:-$top/build/release/cli/transonia-cli}
[ -x "$cli" ] || { echo "no transonia-cli at $cli (scripts/build.sh release)" >&2; exit 2; }
for tool in ffmpeg ffprobe sox; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "-n wants a positive number" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRANSONIA_CONFIG_DIR="$work/conf" HOME="$work/home"

# Music-like material: two tones and some noise, so the encoders have work.
src="$work/ten.wav"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=$seconds:sample_rate=44100" \
  -f lavfi -i "sine=frequency=660:duration=$seconds:sample_rate=44100" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:duration=$seconds:sample_rate=44100" \
  -filter_complex "[0][1]amerge=inputs=2[s];[2]aformat=channel_layouts=mono,pan=stereo|c0=c0|c1=c0[n];[s][n]amix=inputs=2:normalize=0" \
  -c:a pcm_s16le "$src"

# name | transonia-cli arguments | ffmpeg output arguments | extension | sox output arguments | sox effects
# The sample formats are the ones the CLI's writer picks: 16-bit when the
# encoder takes it (planar for MP3 and ALAC), otherwise the encoder's own
# (float planar for AAC, Vorbis, AC-3 and WMA).
cases=(
  "MP3 128k|-f mp3 --bitrate 128000|-c:a libmp3lame -b:a 128k -sample_fmt s16p|mp3||"
  "AAC 128k|-f aac --bitrate 128000|-c:a aac -b:a 128k|aac||"
  "FLAC|-f flac|-c:a flac -sample_fmt s16|flac||"
  "OGG Vorbis 128k|-f ogg --bitrate 128000|-c:a libvorbis -b:a 128k|ogg||"
  "ALAC|-f alac|-c:a alac -sample_fmt s16p|m4a||"
  "AC-3 128k|-f ac3 --bitrate 128000|-c:a ac3 -b:a 128k|ac3||"
  "WMA 128k|-f wma --bitrate 128000 --rate 44100 --channels 2|-c:a wmav2 -b:a 128k|wma||"
  "WAV|-f wav|-c:a pcm_s16le|wav||"
  "WAV 48000|-f wav --rate 48000 --channels 2|-ar 48000 -c:a pcm_s16le|wav|-b 16|rate -h 48000"
  "WAV 8000 mono|-f wav --rate 8000 --channels 1|-ar 8000 -ac 1 -c:a pcm_s16le|wav|-b 16 -c 1|rate -h 8000"
)

now() { echo "${EPOCHREALTIME/,/.}"; }

# Runs one command; prints its wall seconds, CPU seconds and peak kilobytes.
measure() {
  local start end
  start=$(now)
  /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  end=$(now)
  tail -n 1 "$work/time.txt" | awk -v a="$start" -v b="$end" '{ printf "%.4f %.2f %s\n", b - a, $1 + $2, $3 }'
}

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { tr ' ' '\n' | sort -g | tail -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# What a file holds, as far as the comparison is concerned.
describe() {
  ffprobe -v error -select_streams a:0 \
    -show_entries stream=codec_name,sample_fmt,sample_rate,channels,bit_rate -of csv=p=0 "$1" |
    awk -F, -v OFS=, '$5 ~ /^[0-9]+$/ { $5 = sprintf("%.0fk", $5 / 1000) } { print }'
}

# Runs one tool on the case; prints "seconds cpu-seconds kilobytes". Each tool writes
# its own file, removed (untimed) before the run.
run_tool() {
  local tool=$1
  case $tool in
    cli)
      rm -f "$work/out/ten.$ext"
      # shellcheck disable=SC2086
      measure "$cli" $cliargs --exists overwrite -o "$work/out" "$src" ;;
    ffmpeg)
      rm -f "$work/out/ff.$ext"
      # shellcheck disable=SC2086
      measure ffmpeg -nostdin -loglevel error -threads 1 -i "$src" -threads 1 $ffargs "$work/out/ff.$ext" ;;
    sox)
      rm -f "$work/out/sox.$ext"
      # shellcheck disable=SC2086
      measure sox -D "$src" $soxargs "$work/out/sox.$ext" $soxfx ;;
  esac
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "source: $seconds s, 44100 Hz stereo 16-bit; median of $rounds runs"
printf "%-16s %8s %8s %8s %7s %7s %8s %8s %8s %8s %8s\n" \
  "conversion" "cli s" "ffmpeg s" "sox s" "cli/ff" "cli/sox" "cpu c/ff" "cpu c/sx" "cli MB" "ffmpeg MB" "sox MB"
for c in "${cases[@]}"; do
  IFS='|' read -r name cliargs ffargs ext soxargs soxfx <<<"$c"
  [ -n "$only" ] && [[ $name != *"$only"* ]] && continue
  tools=(cli ffmpeg)
  [ -n "$soxfx" ] && tools+=(sox)
  declare -A times=() cpus=() peaks=()
  rm -rf "$work/out" && mkdir -p "$work/out"
  for ((r = 0; r < rounds; r++)); do
    # Rotate the starting tool every round.
    order=("${tools[@]:r % ${#tools[@]}}" "${tools[@]:0:r % ${#tools[@]}}")
    for tool in "${order[@]}"; do
      read -r s u k < <(run_tool "$tool")
      times[$tool]+="$s "
      cpus[$tool]+="$u "
      peaks[$tool]+="$k "
    done
    if ((r == 0)); then
      mine=$(describe "$work/out/ten.$ext")
      theirs=$(describe "$work/out/ff.$ext")
      [ "$mine" = "$theirs" ] || echo "  note, $name: transonia-cli wrote '$mine', ffmpeg '$theirs'" >&2
    fi
  done
  cs=$(median <<<"${times[cli]}")
  fs=$(median <<<"${times[ffmpeg]}")
  cu=$(median <<<"${cpus[cli]}")
  fu=$(median <<<"${cpus[ffmpeg]}")
  ss=-; sm=-; rs=-; rsu=-
  if [ -n "${times[sox]:-}" ]; then
    ss=$(median <<<"${times[sox]}")
    sm=$(mb "$(largest <<<"${peaks[sox]}")")
    rs=$(ratio "$cs" "$ss")
    rsu=$(ratio "$cu" "$(median <<<"${cpus[sox]}")")
  fi
  printf "%-16s %8s %8s %8s %7s %7s %8s %8s %8s %8s %8s\n" "$name" "$cs" "$fs" "$ss" "$(ratio "$cs" "$fs")" "$rs" \
    "$(ratio "$cu" "$fu")" "$rsu" \
    "$(mb "$(largest <<<"${peaks[cli]}")")" "$(mb "$(largest <<<"${peaks[ffmpeg]}")")" "$sm"
  unset times cpus peaks
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"

if ((long)); then
  # Peak memory against file length: the same conversion of the source and
  # of a 2-hour one (FLAC, to keep the disk use small).
  longsrc="$work/long.flac"
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "sine=frequency=440:duration=7200:sample_rate=44100" -ac 2 -c:a flac "$longsrc"
  rm -rf "$work/out" && mkdir -p "$work/out"
  read -r _ _ m10 < <(measure "$cli" -f wav --rate 8000 --channels 1 --exists overwrite -o "$work/out" "$src")
  read -r s120 _ m120 < <(measure "$cli" -f wav --rate 8000 --channels 1 --exists overwrite -o "$work/out" "$longsrc")
  echo
  printf "peak memory, WAV 8000 mono: %s s source %s MB, 2-hour source %s MB (%.1f s)\n" \
    "$seconds" "$(mb "$m10")" "$(mb "$m120")" "$s120"
fi
