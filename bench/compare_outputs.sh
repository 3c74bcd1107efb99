#!/usr/bin/env bash
# Converts the same sources with two transonia-cli builds to every output
# format (and every codec option of WAV, AIFF and AU) and compares the
# targets byte for byte (Ogg and Matroska, which differ from run to run, by
# their decoded audio): a change meant to leave the output alone must report
# no DIFFER line. "neither": both builds refuse that combination.
#
#   bench/compare_outputs.sh BEFORE-CLI AFTER-CLI [SOURCE...]
#
# Without sources it makes three 16-bit ones: 44100 Hz stereo, 22050 Hz mono
# and 48000 Hz stereo (two tones and noise, 2 s each). Stored options are
# the defaults (a fresh configuration folder per run).
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
before=$1 after=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
sources=("$@")
if [ ${#sources[@]} -eq 0 ]; then
  for spec in "44100 2" "22050 1" "48000 2"; do
    read -r rate ch <<<"$spec"
    f="$work/s${rate}_$ch.wav"
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2:sample_rate=$rate" \
      -f lavfi -i "anoisesrc=color=pink:amplitude=0.1:duration=2:sample_rate=$rate" \
      -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=$([ "$ch" = 1 ] && echo mono || echo stereo)" \
      -c:a pcm_s16le "$f"
    sources+=("$f")
  done
fi
# Every format on its default codec, plus the codec options of WAV, AIFF and AU.
runs=()
while IFS=$'\t' read -r _ key _ _; do runs+=("-f $key"); done < <(TRANSONIA_CONFIG_DIR="$work/c0" "$after" --list-formats)
for c in 0x10004 0x10005 0x10008 0x1000c 0x10015 0x10017 0x10006 0x10007 0x11006 0x11001 0x1100b 0x1100e 0x15020; do
  runs+=("-f wav --codec $c")
done
for c in 0x10009 0x1000d 0x10014 0x10016 0x11000 0x15014; do runs+=("-f aiff --codec $c" "-f au --codec $c"); done
same=0 differ=0
for src in "${sources[@]}"; do
  for run in "${runs[@]}"; do
    for side in before after; do
      rm -rf "$work/$side" && mkdir -p "$work/$side"
      cli=$before; [ $side = after ] && cli=$after
      # shellcheck disable=SC2086
      TRANSONIA_CONFIG_DIR="$work/conf-$side" HOME="$work" "$cli" $run --yes --exists overwrite -o "$work/$side" "$src" \
        >/dev/null 2>&1 || true
    done
    a=$(find "$work/before" -type f | head -n 1) b=$(find "$work/after" -type f | head -n 1)
    if [ -z "$a" ] && [ -z "$b" ]; then
      echo "neither  $(basename "$src") $run"
    elif [ -n "$a" ] && [ -n "$b" ] && cmp -s "$a" "$b"; then
      same=$((same + 1))
    elif [ -n "$a" ] && [ -n "$b" ] &&
      cmp -s <(ffmpeg -nostdin -loglevel error -i "$a" -map 0:a -c:a pcm_s32le -f s32le -) \
             <(ffmpeg -nostdin -loglevel error -i "$b" -map 0:a -c:a pcm_s32le -f s32le -); then
      # Ogg and Matroska write a random stream serial or UID on every run.
      same=$((same + 1))
      echo "audio    $(basename "$src") $run (same decoded audio; the container differs from run to run)"
    else
      differ=$((differ + 1))
      echo "DIFFER   $(basename "$src") $run"
    fi
  done
done
echo "same: $same, differ: $differ"
